#include "base/OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "base/Said.h"

namespace base {
namespace {

// ---- Temporary files a signal must remove ---------------------------------------------------
//
// A fixed table, so the handler touches nothing but atomics and unlinkat(). A slot holds the
// folder's descriptor (-1 free, -2 being filled) and the temporary file's name in it. More files
// at once than slots are written without that protection; their leftovers still say "partiel".

constexpr int kFree = -1;
constexpr int kFilling = -2;

struct Slot {
    std::atomic<int> dirFd{kFree};
    char name[NAME_MAX + 1] = {};
};
std::array<Slot, 64> g_slots;
static_assert(std::atomic<int>::is_always_lock_free);

int claimSlot(int dirFd, const std::string& name) {
    if (name.size() > NAME_MAX) return -1;
    for (std::size_t i = 0; i < g_slots.size(); ++i) {
        int expected = kFree;
        if (!g_slots[i].dirFd.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(g_slots[i].name, name.c_str(), name.size() + 1);
        g_slots[i].dirFd.store(dirFd, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

void releaseSlot(int& slot) {
    if (slot >= 0) g_slots[static_cast<std::size_t>(slot)].dirFd.store(kFree, std::memory_order_release);
    slot = -1;
}

extern "C" void removeThenDie(int sig) {
    removePartialFiles();
    // SA_RESETHAND put the default action back: the process ends as the signal meant it to.
    ::raise(sig);
}

// Only where the default action would kill the process: a program with its own handler (a
// cancel flag) calls removePartialFiles() itself or lets its writers abandon().
void installSignalCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old {};
            if (::sigaction(sig, nullptr, &old) != 0) continue;
            if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
            struct sigaction mine {};
            mine.sa_handler = removeThenDie;
            sigemptyset(&mine.sa_mask);
            mine.sa_flags = static_cast<int>(SA_RESETHAND);   // glibc spells it 0x80000000u, the field is an int
            (void)::sigaction(sig, &mine, nullptr);
        }
    });
}

// ---- Names ---------------------------------------------------------------------------------

constexpr std::string_view kPartial = ".partiel-";
constexpr std::size_t kRandomChars = 6;

// base cut to at most max bytes, never inside a UTF-8 sequence.
std::string cutName(std::string_view base, std::size_t max) {
    if (base.size() <= max) return std::string(base);
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80) --n;
    return std::string(base.substr(0, n));
}

std::string temporaryName(std::string_view base) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
    std::string name = cutName(base, NAME_MAX - kPartial.size() - kRandomChars);
    name += kPartial;
    for (std::size_t i = 0; i < kRandomChars; ++i) name += kChars[rng() % (sizeof kChars - 1)];
    return name;
}

struct Split {
    std::string folder;   // "." for a bare name
    std::string name;
};
Split splitPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool validName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

int openFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder we may write in but not list still takes files; it only cannot be synced.
    if (fd < 0 && errno == EACCES) fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes, std::int64_t offset, int& err) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = offset < 0 ? ::write(fd, bytes.data() + done, bytes.size() - done)
                                     : ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                                static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        // A write that makes no progress would loop forever: the medium is full.
        if (n == 0) {
            err = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

Said sourceText(const Said& what, bool map = false) {
    return (map ? say(trNoop("%1 est la carte (mapfile) de l'image en cours de lecture."), {what})
                : say(trNoop("%1 est la disquette ou l'image en cours de lecture."), {what})) +
           "\n\r" + say(trNoop("Le fichier recréé doit être écrit sur un autre support."), {});
}

// The line break of a message between its two sentences.
Said twoLines(const Said& first, const Said& second) { return first + "\n\r" + second; }

Said isDirectory(const std::string& shown) {
    return twoLines(say(trNoop("%1 est un répertoire."), {shown}), say(trNoop("Veuillez indiquer un nom de fichier."), {}));
}
Said notRegular(const std::string& shown) {
    return twoLines(say(trNoop("%1 n'est pas un fichier ordinaire."), {shown}),
                    say(trNoop("Le fichier recréé doit être un fichier ordinaire."), {}));
}

// The checks on an entry that exists, st being what it is (links followed or not, as the caller
// decides). Fills c and returns false when refused.
bool checkEntry(TargetCheck& c, const std::string& shown, const struct stat& st, const OutputOptions& options) {
    auto refuse = [&](Refusal r, Said text) {
        c.refusal = r;
        c.message = std::move(text.shown);
        c.recordedMessage = std::move(text.french);
        return false;
    };
    if (S_ISDIR(st.st_mode)) return refuse(Refusal::Directory, isDirectory(shown));
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))
        return refuse(Refusal::Device,
                      twoLines(say(trNoop("%1 est un périphérique."), {shown}),
                               say(trNoop("Le fichier recréé doit être un fichier ordinaire, sur un autre support."), {})));
    if (S_ISFIFO(st.st_mode))
        return refuse(Refusal::Fifo, twoLines(say(trNoop("%1 est un tube nommé (FIFO)."), {shown}),
                                              say(trNoop("Le fichier recréé doit être un fichier ordinaire."), {})));
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return refuse(Refusal::Device, notRegular(shown));
    if (!options.force) return refuse(Refusal::Exists, say(trNoop("Le fichier %1 existe déjà."), {shown}));
    c.exists = true;
    // The permission bits only: set-user-ID and the like must not pass to bytes of another origin.
    c.mode = st.st_mode & 0777;
    return true;
}

}  // namespace

constexpr int kMarks = 1 << 12;   // in OutputFolder::m_marks: the sticky bit holds

// A bulk folder's descriptor, closed when the folder and the last file written in it are done
// with it: a signal's slot names a file by this descriptor, which must not be reused meanwhile.
struct FolderHandle {
    int fd = -1;
    explicit FolderHandle(int f) : fd(f) {}
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() {
        if (fd >= 0) ::close(fd);
    }
};

// ---- Reasons -------------------------------------------------------------------------------

Said reasonSaid(int err, std::string_view folder) {
    const bool named = !folder.empty();
    const auto one = [](const char* text) { return say(text, {}); };
    switch (err) {
    case ENOENT: return named ? say(trNoop("Le dossier %1 n'existe pas."), {folder}) : one(trNoop("Le dossier n'existe pas."));
    case ENOTDIR: return say(trNoop("Un élément du chemin %1 n'est pas un dossier."), {folder});
    case EACCES:
    case EPERM:
        return named ? say(trNoop("Vous n'avez pas le droit d'écrire dans le dossier %1."), {folder})
                     : one(trNoop("Vous n'avez pas le droit d'écrire dans le dossier."));
    case EROFS:
        return named ? say(trNoop("Le support de le dossier %1 est en lecture seule."), {folder})
                     : one(trNoop("Le support de le dossier est en lecture seule."));
    case ENOSPC: return one(trNoop("Le support est plein."));
    case EDQUOT: return one(trNoop("Votre quota d'espace disque est dépassé."));
    case ENAMETOOLONG: return one(trNoop("Le nom du fichier est trop long pour ce support."));
    case EFBIG: return one(trNoop("Le fichier dépasse la taille que ce support permet."));
    case EIO: return one(trNoop("Erreur d'entrée-sortie sur le support."));
    case ELOOP: return one(trNoop("Trop de liens symboliques dans le chemin."));
    case EMFILE:
    case ENFILE: return one(trNoop("Trop de fichiers sont ouverts."));
    case EPIPE: return one(trNoop("Le programme qui lisait la sortie s'est arrêté."));
    case EEXIST: return one(trNoop("Un fichier de ce nom vient d'apparaître."));
    default: return say(trNoop("Erreur système %1 (%2)."), {std::to_string(err), std::strerror(err)});
    }
}

std::string reasonText(int err, std::string_view folder) { return reasonSaid(err, folder).shown; }

// ---- Checks --------------------------------------------------------------------------------

TargetCheck checkTarget(const std::string& target, const SourceFiles* source, const OutputOptions& options) {
    TargetCheck c;
    auto refuse = [&](Refusal r, Said text) {
        c.refusal = r;
        c.message = std::move(text.shown);
        c.recordedMessage = std::move(text.french);
        return c;
    };
    if (target.empty()) return refuse(Refusal::Empty, say(trNoop("Aucun fichier de sortie n'a été indiqué."), {}));

    if (options.allowStdout && (target == "-" || target == "/dev/stdout")) {
        c.stdoutTarget = true;
        struct stat st {};
        if (::fstat(STDOUT_FILENO, &st) != 0) return refuse(Refusal::Device, say(trNoop("La sortie standard est fermée."), {}));
        // "> disk.img" has already emptied the image; ">> disk.img" would grow it: refused too.
        if (source != nullptr && source->isSource("/proc/self/fd/1")) return refuse(Refusal::Source, sourceText(say(trNoop("La sortie standard"), {})));
        if (!options.text && ::isatty(STDOUT_FILENO))
            return refuse(Refusal::Terminal,
                          twoLines(say(trNoop("La sortie standard est un terminal : des données binaires n'y sont pas écrites."), {}),
                                   say(trNoop("Redirigez-la vers un fichier ou un programme."), {})));
        return c;
    }

    c.resolved = target;
    struct stat lst {};
    // Missing, or a path that cannot be looked at: creating the file says why.
    if (::lstat(target.c_str(), &lst) != 0) return c;
    if (S_ISLNK(lst.st_mode)) {
        // The file a link names is replaced, not the link: a link the user made keeps working.
        char* real = ::realpath(target.c_str(), nullptr);
        if (real == nullptr) {
            // /dev/fd/N and the like name a pipe or a terminal that has no path: say what it is.
            struct stat st {};
            if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !checkEntry(c, target, st, options)) return c;
            return refuse(Refusal::DanglingLink, say(trNoop("Le lien symbolique %1 ne mène à aucun fichier."), {target}));
        }
        c.resolved = real;
        std::free(real);
    }
    if (source != nullptr && (source->isSource(target) || source->isSource(c.resolved)))
        return refuse(Refusal::Source, sourceText(say(trNoop("Le fichier %1"), {target}),
                                                  source->isSourceMap(target) || source->isSourceMap(c.resolved)));
    struct stat st {};
    if (::stat(c.resolved.c_str(), &st) != 0) return c;
    (void)checkEntry(c, target, st, options);
    return c;
}

// ---- OutputFile ----------------------------------------------------------------------------

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this == &other) return *this;
    if (!m_done) abandon();
    m_status = other.m_status;
    m_refusal = other.m_refusal;
    m_error = std::move(other.m_error);
    m_errno = other.m_errno;
    m_target = std::move(other.m_target);
    m_name = std::move(other.m_name);
    m_folder = std::move(other.m_folder);
    m_tempName = std::move(other.m_tempName);
    closeAll();
    m_dirFd = std::exchange(other.m_dirFd, -1);
    m_dirShared = std::move(other.m_dirShared);
    m_fd = std::exchange(other.m_fd, -1);
    m_slot = std::exchange(other.m_slot, -1);
    m_stdout = other.m_stdout;
    m_inPlace = other.m_inPlace;
    m_deferSync = other.m_deferSync;
    m_whole = other.m_whole;
    m_done = std::exchange(other.m_done, true);
    m_replaces = other.m_replaces;
    m_direct = other.m_direct;
    m_mode = other.m_mode;
    m_mtime = other.m_mtime;
    m_written = other.m_written;
    return *this;
}

OutputFile::~OutputFile() {
    if (!m_done) abandon();
    closeAll();
}

void OutputFile::fail(OutputStatus status, int err, Said text) {
    if (m_status != OutputStatus::Ok) return;   // the first error is the one to tell
    m_status = status;
    m_errno = err;
    m_error = std::move(text);
}

void OutputFile::closeAll() {
    if (m_fd >= 0 && !m_stdout) ::close(m_fd);
    m_fd = -1;
    if (m_dirFd >= 0 && !m_dirShared) ::close(m_dirFd);
    m_dirFd = -1;
    m_dirShared.reset();
}

void OutputFile::refuse(const TargetCheck& check) {
    m_status = OutputStatus::Refused;
    m_refusal = check.refusal;
    m_error = Said(check.recordedMessage, check.message);
    m_done = true;
}

OutputFile OutputFile::create(const std::string& target, const SourceFiles* source, const OutputOptions& options) {
    OutputFile out;
    out.m_target = target;
    const TargetCheck check = checkTarget(target, source, options);
    if (check.refusal != Refusal::None) {
        out.refuse(check);
        return out;
    }
    if (check.stdoutTarget) {
        out.m_stdout = true;
        out.m_fd = STDOUT_FILENO;
        out.m_status = OutputStatus::Ok;
        return out;
    }
    const Split where = splitPath(check.resolved);
    if (where.name.empty() || where.name == "." || where.name == "..") {
        out.m_status = OutputStatus::Refused;
        out.m_refusal = Refusal::Directory;
        out.m_error = isDirectory(target);
        out.m_done = true;
        return out;
    }
    out.m_dirFd = openFolder(where.folder);
    if (out.m_dirFd < 0) {
        const int err = errno;
        out.m_errno = err;
        out.m_error = reasonSaid(err, where.folder);
        out.m_done = true;
        return out;
    }
    out.m_name = where.name;
    out.m_folder = where.folder;
    out.m_whole = options.whole;
    out.m_replaces = check.exists;
    out.m_mode = check.mode;
    // The whole name must fit the folder's file system, or only the rename would find out.
    const long nameMax = ::fpathconf(out.m_dirFd, _PC_NAME_MAX);
    if (nameMax > 0 && out.m_name.size() > static_cast<std::size_t>(nameMax)) {
        out.m_errno = ENAMETOOLONG;
        out.m_error = reasonSaid(ENAMETOOLONG);
        out.m_done = true;
        return out;
    }
    installSignalCleanup();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = temporaryName(out.m_name);
        const int fd = ::openat(out.m_dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            const int err = errno;
            out.m_errno = err;
            out.m_error = reasonSaid(err, where.folder);
            out.m_done = true;
            return out;
        }
        out.m_fd = fd;
        out.m_tempName = std::move(temp);
        // Claimed only once the file is ours: a signal must never remove someone else's file.
        out.m_slot = claimSlot(out.m_dirFd, out.m_tempName);
        break;
    }
    if (out.m_fd < 0) {
        out.m_errno = EEXIST;
        out.m_error = reasonSaid(EEXIST);
        out.m_done = true;
        return out;
    }
    if (out.m_replaces) {
        // The new file takes the old one's permissions at once (a private file stays private
        // while it is written) and, where we may, its owner.
        struct stat st {};
        if (::fstatat(out.m_dirFd, out.m_name.c_str(), &st, 0) == 0) (void)::fchown(out.m_fd, st.st_uid, st.st_gid);
        (void)::fchmod(out.m_fd, out.m_mode);
    }
    out.m_status = OutputStatus::Ok;
    return out;
}

OutputFile OutputFile::openInPlace(const std::string& target, const SourceFiles* source, const OutputOptions& options) {
    OutputFile out;
    out.m_target = target;
    OutputOptions noStdout = options;
    noStdout.allowStdout = false;
    const TargetCheck check = checkTarget(target, source, noStdout);
    if (check.refusal != Refusal::None) {
        out.refuse(check);
        return out;
    }
    const Split where = splitPath(check.resolved);
    out.m_inPlace = true;
    out.m_name = where.name;
    const int fd = ::open(check.resolved.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
    if (fd < 0) {
        const int err = errno;
        out.m_errno = err;
        out.m_error = reasonSaid(err, where.folder);
        out.m_done = true;
        return out;
    }
    // Swapped for a device or a FIFO between the look and the open: let go before any write.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.m_status = OutputStatus::Refused;
        out.m_refusal = Refusal::Device;
        out.m_error = notRegular(target);
        out.m_done = true;
        return out;
    }
    out.m_fd = fd;
    out.m_dirFd = openFolder(where.folder);
    out.m_status = OutputStatus::Ok;
    return out;
}

bool OutputFile::write(std::span<const std::uint8_t> bytes) {
    if (m_fd < 0 || m_status != OutputStatus::Ok) return false;
    int err = 0;
    if (!writeAll(m_fd, bytes, -1, err)) {
        fail(OutputStatus::WriteFailed, err, reasonSaid(err));
        return false;
    }
    m_written += bytes.size();
    return true;
}

bool OutputFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (m_fd < 0 || m_status != OutputStatus::Ok || !m_inPlace) return false;
    int err = 0;
    if (!writeAll(m_fd, bytes, static_cast<std::int64_t>(offset), err)) {
        fail(OutputStatus::WriteFailed, err, reasonSaid(err));
        return false;
    }
    m_written += bytes.size();
    return true;
}

bool OutputFile::resize(std::uint64_t size) {
    if (m_fd < 0 || m_status != OutputStatus::Ok || !m_inPlace) return false;
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
        const int err = errno;
        fail(OutputStatus::WriteFailed, err, reasonSaid(err));
        return false;
    }
    return true;
}

bool OutputFile::syncData() {
    if (m_fd < 0 || m_status != OutputStatus::Ok || !m_inPlace) return false;
    if (::fdatasync(m_fd) != 0 && errno != EINVAL) {
        const int err = errno;
        fail(OutputStatus::WriteFailed, err, reasonSaid(err));
        return false;
    }
    return true;
}

void OutputFile::setModificationTime(std::time_t when) { m_mtime = when; }

bool OutputFile::commit() {
    if (m_done || m_fd < 0) return false;
    m_done = true;
    if (m_stdout) {
        m_fd = -1;
        return m_status == OutputStatus::Ok;
    }
    if (m_mtime >= 0) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {m_mtime, 0}};
        (void)::futimens(m_fd, times);
    }
    // The mark comes off only once every byte is there (a failed write keeps it until the file goes).
    if (m_direct && m_status == OutputStatus::Ok && ::fchmod(m_fd, m_mode) != 0) {
        const int err = errno;
        fail(OutputStatus::CloseFailed, err, reasonSaid(err));
    }
    // The data must be on the medium before the name points at it, or a crash could leave a
    // whole-looking target holding nothing.
    if (!m_deferSync && ::fsync(m_fd) != 0 && errno != EINVAL) {
        const int err = errno;
        fail(OutputStatus::CloseFailed, err, reasonSaid(err));
    }
    const int closed = ::close(m_fd);
    const int closeErr = errno;
    m_fd = -1;
    if (closed != 0 && closeErr != EINTR) fail(OutputStatus::CloseFailed, closeErr, reasonSaid(closeErr));
    if (m_inPlace) {
        closeAll();
        return m_status != OutputStatus::CloseFailed;
    }
    // A failed write or sync never takes the target's name: the file it would replace (or no
    // file at all) is worth more than one that holds only part of what was meant.
    if (m_status != OutputStatus::Ok) {
        (void)::unlinkat(m_dirFd, m_tempName.c_str(), 0);
        releaseSlot(m_slot);
        closeAll();
        return false;
    }
    if (m_direct) {
        releaseSlot(m_slot);
        closeAll();
        return true;
    }
    if (::renameat(m_dirFd, m_tempName.c_str(), m_dirFd, m_name.c_str()) != 0) {
        const int err = errno;
        if (m_whole) {
            (void)::unlinkat(m_dirFd, m_tempName.c_str(), 0);
            releaseSlot(m_slot);
            fail(OutputStatus::CloseFailed, err, reasonSaid(err));
            closeAll();
            return false;
        }
        releaseSlot(m_slot);   // what was written stays, under the temporary name
        const std::string kept = m_folder == "." ? m_tempName : m_folder + "/" + m_tempName;
        m_status = OutputStatus::Ok;   // this error is the one to tell, whatever came before
        fail(OutputStatus::CloseFailed, err, twoLines(reasonSaid(err), say(trNoop("Le fichier recréé est resté sous le nom %1."), {kept})));
        closeAll();
        return false;
    }
    releaseSlot(m_slot);
    if (!m_deferSync) (void)::fsync(m_dirFd);   // the rename itself; nothing is lost if it fails
    closeAll();
    return true;
}

void OutputFile::abandon() {
    m_done = true;
    if (m_stdout) {
        m_fd = -1;
        return;
    }
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_tempName.empty() && m_dirFd >= 0) (void)::unlinkat(m_dirFd, m_tempName.c_str(), 0);
    releaseSlot(m_slot);
    closeAll();
}

void removePartialFiles() noexcept {
    for (Slot& slot : g_slots) {
        const int fd = slot.dirFd.load(std::memory_order_acquire);
        if (fd >= 0) (void)::unlinkat(fd, slot.name, 0);
    }
}

// ---- OutputFolder --------------------------------------------------------------------------

struct OutputFolder::Shared {
    const SourceFiles* source = nullptr;
    OutputOptions options;
    std::mutex mutex;
    std::vector<std::pair<dev_t, int>> devices;   // one folder descriptor per file system, for finish()
    std::vector<std::pair<dev_t, int>> marks;   // what the first file written directly on a device showed (as m_marks)

    dev_t note(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return 0;
        const std::scoped_lock lock(mutex);
        for (const auto& d : devices)
            if (d.first == st.st_dev) return st.st_dev;
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy >= 0) devices.emplace_back(st.st_dev, copy);
        return st.st_dev;
    }
    int marksOf(dev_t device) {
        const std::scoped_lock lock(mutex);
        for (const auto& m : marks)
            if (m.first == device) return m.second;
        return 0;
    }
    void learn(dev_t device, int m) {
        const std::scoped_lock lock(mutex);
        for (const auto& known : marks)
            if (known.first == device) return;
        marks.emplace_back(device, m);
    }
    ~Shared() {
        for (const auto& d : devices) ::close(d.second);
    }
};

OutputFolder::OutputFolder(std::shared_ptr<Shared> shared, int fd, std::string path, bool fresh)
    : m_shared(std::move(shared)), m_handle(std::make_shared<FolderHandle>(fd)), m_fd(fd), m_path(std::move(path)), m_fresh(fresh) {
    if (m_shared && m_fd >= 0) m_device = m_shared->note(m_fd);
}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept { *this = std::move(other); }

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
    if (this == &other) return *this;
    m_shared = std::move(other.m_shared);
    m_handle = std::move(other.m_handle);
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
    m_error = std::move(other.m_error);
    m_fresh = std::exchange(other.m_fresh, false);
    m_device = other.m_device;
    m_nameMax.store(other.m_nameMax.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_marks.store(other.m_marks.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

OutputFolder::~OutputFolder() = default;

OutputFolder OutputFolder::open(const std::string& folder, const SourceFiles* source, const OutputOptions& options) {
    OutputFolder out;
    out.m_path = folder;
    if (folder.empty()) {
        out.m_error = say(trNoop("Aucun dossier de destination n'a été indiqué."), {});
        return out;
    }
    const bool made = ::mkdir(folder.c_str(), 0755) == 0;
    if (!made && errno != EEXIST) {
        const int err = errno;
        out.m_error = twoLines(say(trNoop("Impossible de créer le dossier %1."), {folder}), reasonSaid(err, splitPath(folder).folder));
        return out;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        out.m_error = say(trNoop("%1 n'est pas un dossier."), {folder});
        return out;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        out.m_error = twoLines(say(trNoop("Impossible d'ouvrir le dossier %1."), {folder}), reasonSaid(err, folder));
        return out;
    }
    auto shared = std::make_shared<Shared>();
    shared->source = source;
    shared->options = options;
    shared->options.allowStdout = false;
    return OutputFolder(std::move(shared), fd, folder, made);
}

OutputFolder OutputFolder::subfolder(std::string_view name) {
    OutputFolder out;
    const std::string shown = m_path + "/" + std::string(name);
    out.m_path = shown;
    if (m_fd < 0) {
        out.m_error = m_error;
        return out;
    }
    if (!validName(name)) {
        out.m_error = say(trNoop("Nom de dossier impossible : « %1 »."), {name});
        return out;
    }
    const std::string n(name);
    const bool made = ::mkdirat(m_fd, n.c_str(), 0755) == 0;
    if (!made && errno != EEXIST) {
        const int err = errno;
        out.m_error = twoLines(say(trNoop("Impossible de créer le dossier %1."), {shown}), reasonSaid(err, m_path));
        return out;
    }
    // O_NOFOLLOW: a link of that name, made by anyone, must not lead the files elsewhere.
    const int fd = ::openat(m_fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        out.m_error = err == ELOOP || err == ENOTDIR
                          ? say(trNoop("%1 existe déjà et n'est pas un dossier."), {shown})
                          : twoLines(say(trNoop("Impossible d'ouvrir le dossier %1."), {shown}), reasonSaid(err, shown));
        return out;
    }
    return OutputFolder(m_shared, fd, shown, made);
}

// A file of a fresh folder created under its own name, marked; false when the name is taken or the
// file system keeps no mark (out is then untouched and the caller goes the usual way), true when
// out holds the file or why it could not be made.
bool OutputFolder::createDirect(const std::string& name, OutputFile& out) {
    int marks = m_marks.load(std::memory_order_relaxed);
    if (marks == 0) {
        marks = m_shared->marksOf(m_device);
        m_marks.store(marks, std::memory_order_relaxed);
    }
    if (marks < 0) return false;
    installSignalCleanup();
    int fd;
    do {
        fd = ::openat(m_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, S_ISVTX | 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        out.m_status = OutputStatus::CreateFailed;
        out.m_errno = errno;
        out.m_error = reasonSaid(errno, m_path);
        return true;
    }
    if (marks == 0) {
        // The first file on this device says whether the mark holds there, and what the umask
        // leaves of a new file's permissions.
        struct stat st {};
        const bool holds = ::fstat(fd, &st) == 0 && (st.st_mode & S_ISVTX) != 0;
        marks = holds ? kMarks | static_cast<int>(st.st_mode & 0777) : -1;
        m_marks.store(marks, std::memory_order_relaxed);
        m_shared->learn(m_device, marks);
        if (!holds) {
            ::close(fd);
            (void)::unlinkat(m_fd, name.c_str(), 0);
            return false;
        }
    }
    out.m_fd = fd;
    out.m_dirFd = m_fd;
    out.m_dirShared = m_handle;
    out.m_tempName = name;
    out.m_slot = claimSlot(m_fd, name);
    out.m_direct = true;
    out.m_mode = static_cast<mode_t>(marks & 0777);
    return true;
}

OutputFile OutputFolder::create(std::string_view name) {
    OutputFile out;
    const std::string n(name);
    const std::string shown = m_path + "/" + n;
    out.m_target = shown;
    out.m_done = true;
    auto refuse = [&](Refusal r, Said text) {
        out.m_status = OutputStatus::Refused;
        out.m_refusal = r;
        out.m_error = std::move(text);
        return std::move(out);   // out is captured, not a local of the lambda
    };
    if (m_fd < 0 || !m_shared) return refuse(Refusal::Empty, m_error);
    if (!validName(name)) return refuse(Refusal::Empty, say(trNoop("Nom de fichier impossible : « %1 »."), {n}));
    // The whole name must fit the folder's file system, or only the rename would find out.
    long nameMax = m_nameMax.load(std::memory_order_relaxed);
    if (nameMax == 0) {
        nameMax = ::fpathconf(m_fd, _PC_NAME_MAX);
        if (nameMax <= 0) nameMax = -1;
        m_nameMax.store(nameMax, std::memory_order_relaxed);
    }
    if (nameMax > 0 && n.size() > static_cast<std::size_t>(nameMax)) {
        out.m_status = OutputStatus::CreateFailed;
        out.m_errno = ENAMETOOLONG;
        out.m_error = reasonSaid(ENAMETOOLONG);
        return out;
    }
    const auto ready = [&] {
        out.m_name = n;
        out.m_folder = m_path;
        out.m_whole = m_shared->options.whole;
        out.m_deferSync = true;
        out.m_done = false;
        out.m_status = OutputStatus::Ok;
        return std::move(out);
    };
    // Taken (by anything: a link is not followed), the name gets the checks below.
    if (m_fresh && createDirect(n, out)) return out.m_fd >= 0 ? ready() : std::move(out);

    TargetCheck check;
    struct stat st {};
    if (::fstatat(m_fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // A link is replaced by the rename, never written through, so only the entry counts.
        if (!S_ISLNK(st.st_mode) && m_shared->source != nullptr &&
            m_shared->source->isSource(shown))
            return refuse(Refusal::Source, sourceText(say(trNoop("Le fichier %1"), {shown}), m_shared->source->isSourceMap(shown)));
        if (!checkEntry(check, shown, st, m_shared->options))
            return refuse(check.refusal, Said(check.recordedMessage, check.message));
        if (S_ISLNK(st.st_mode)) check.mode = 0644;
    }

    out.m_dirFd = m_fd;
    out.m_dirShared = m_handle;
    installSignalCleanup();
    for (int attempt = 0; attempt < 100 && out.m_fd < 0; ++attempt) {
        std::string temp = temporaryName(n);
        const int fd = ::openat(m_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            out.m_status = OutputStatus::CreateFailed;
            out.m_errno = errno;
            out.m_error = reasonSaid(errno, m_path);
            return out;
        }
        out.m_fd = fd;
        out.m_tempName = std::move(temp);
        out.m_slot = claimSlot(m_fd, out.m_tempName);
    }
    if (out.m_fd < 0) {
        out.m_status = OutputStatus::CreateFailed;
        out.m_errno = EEXIST;
        out.m_error = reasonSaid(EEXIST);
        return out;
    }
    out.m_replaces = check.exists;
    out.m_mode = check.mode;
    if (check.exists) (void)::fchmod(out.m_fd, check.mode);
    return ready();
}

bool OutputFolder::finish() {
    if (!m_shared) return false;
    const std::scoped_lock lock(m_shared->mutex);
    for (const auto& d : m_shared->devices) {
        if (::syncfs(d.second) != 0) {
            const int err = errno;
            m_error = twoLines(say(trNoop("Les fichiers écrits sous %1 n'ont pas pu être enregistrés sur le support."), {m_path}),
                               reasonSaid(err));
            return false;
        }
    }
    return true;
}

}  // namespace base
