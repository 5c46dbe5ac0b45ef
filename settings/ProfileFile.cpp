/*
 * Keeps an INI file as a list of lines, each with its raw text, its own line end and what it was
 * recognised as, so that it can be changed without disturbing the rest. Bytes come in through
 * load, which hands them to parse, and classify sorts every line; get and set then work on that
 * list. Joining the lines again gives the bytes that save writes. A set changes memory only, until
 * save is called. Loading or parsing discards the lines held before, and the error text belongs to
 * load alone.
 */
#include "settings/ProfileFile.h"

#include "base/OutputFile.h"
#include "base/Translate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace settings {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The line feed is not in the list because parse has already split on it; a stray carriage return
// inside a line's end does count as blank.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A-Z are folded, so the bytes of an accented letter must be identical on both sides.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// Turns an errno value into words for the user; a code without a phrase of its own is shown as its
// number with the system's text.
std::string reasonText(int err) {
    using base::tr;
    switch (err) {
    case ENOSPC: return tr("le disque est plein");
    case EDQUOT: return tr("le quota du disque est dépassé");
    case EACCES:
    case EPERM: return tr("accès refusé");
    case EROFS: return tr("le support est en lecture seule");
    case ENOENT: return tr("le dossier n'existe pas");
    case ENOTDIR: return tr("un élément du chemin n'est pas un dossier");
    case EISDIR: return tr("c'est un dossier");
    case EFBIG: return tr("le fichier serait trop grand");
    case EIO: return tr("erreur d'entrée-sortie");
    case ELOOP: return tr("trop de liens symboliques");
    case ENAMETOOLONG: return tr("le nom est trop long");
    default: return base::format(tr("erreur système %1 (%2)"), {std::to_string(err), std::strerror(err)});
    }
}

// Creates dir and the folders above it that are missing (0700, as for a personal configuration).
constexpr const char* kCannotRead = base::trNoop("Lecture impossible du fichier d'options « %1 » : %2.");

// Returns 0 or an errno value. The parent is made first by recursion: for "a/b/c" with nothing
// there, the calls go down to "a", then the folders are created on the way back up.
int makeFolders(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    const auto slash = dir.find_last_of('/');
    // A slash at position 0 means the parent is the root, so the recursion stops there; a relative
    // name without a slash has no parent to make.
    if (slash != std::string::npos && slash > 0) {
        if (const int err = makeFolders(dir.substr(0, slash)); err != 0) return err;
    }
    // EEXIST counts as success because another process may have created the folder since the stat
    // above.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

}  // namespace

// The pattern is translated here, at the moment of use, so callers can hold the French text as a
// constant.
std::string fileErrorText(const char* pattern, const std::string& path, int err) {
    return base::format(base::tr(pattern), {path, reasonText(err)});
}

ProfileFile::LoadResult ProfileFile::load(const std::string& path) {
    // Cleared before anything can fail, so every early return leaves an object without lines.
    m_bom.clear();
    m_lines.clear();
    m_error.clear();
    // O_NONBLOCK: a FIFO put in the file's place must not hang the program at start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // No file, or no folder to hold it, is not an error: m_error stays empty.
        if (errno == ENOENT || errno == ENOTDIR) return LoadResult::Missing;
        m_error = fileErrorText(kCannotRead, path, errno);
        return LoadResult::Unreadable;
    }
    struct stat st {};
    // A directory can be opened read-only without an error, so the kind of file is only settled
    // here, on the open descriptor rather than on the path.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        m_error = err == EISDIR ? fileErrorText(kCannotRead, path, err)
                                : base::format(base::tr("Le fichier d'options « %1 » n'est pas un fichier ordinaire."), {path});
        return LoadResult::Unreadable;
    }
    const std::string tooLarge =
        base::format(base::tr("Le fichier d'options « %1 » est trop grand (plus de %2 Kio) pour être un fichier d'options."),
                     {path, std::to_string(kMaxFileSize / 1024)});
    if (static_cast<unsigned long long>(st.st_size) > kMaxFileSize) {
        ::close(fd);
        m_error = tooLarge;
        return LoadResult::TooLarge;
    }
    // One byte more than allowed tells a file that grew since fstat.
    std::string bytes(kMaxFileSize + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            // A signal interrupted the read before it gave anything; the same read is tried again.
            if (errno == EINTR) continue;
            // Saved before close, which may change errno.
            const int err = errno;
            ::close(fd);
            m_error = fileErrorText(kCannotRead, path, err);
            return LoadResult::Unreadable;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > kMaxFileSize) {
        m_error = tooLarge;
        return LoadResult::TooLarge;
    }
    bytes.resize(got);
    parse(bytes);
    return LoadResult::Ok;
}

void ProfileFile::parse(std::string_view text) {
    m_bom.clear();
    m_lines.clear();
    // Left in place, the mark would hide a "[" at the start of the first line, and that section
    // would not be recognised.
    if (text.starts_with(kBom)) {
        m_bom = kBom;
        text.remove_prefix(kBom.size());
    }
    // Text that ends in a line feed gives no extra empty line: "a=1\r\nb=2" gives two lines,
    // ending in "\r\n" and "", and "a=1\n" gives one.
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        std::string eol;
        if (lf == std::string_view::npos) {
            text = {};
        } else {
            text.remove_prefix(lf + 1);
            eol = "\n";
            if (line.ends_with('\r')) {
                line.remove_suffix(1);
                eol = "\r\n";
            }
        }
        m_lines.push_back(classify(std::string(line), std::move(eol)));
    }
}

// Decides what a line is and where its value lies. With "  Key = value ", p is 2 and the equals
// sign is at 6, so the name is "Key" and the value runs from 8 up to, not including, 13. A line
// returned early keeps the kind Other, which get and set pass over but text still writes.
ProfileFile::Line ProfileFile::classify(std::string text, std::string eol) {
    Line l;
    l.text = std::move(text);
    l.eol = std::move(eol);
    const bool tooLong = l.text.size() > kMaxLineLength;
    const std::string_view s = l.text;
    std::size_t p = 0;
    while (p < s.size() && isBlank(s[p])) ++p;
    if (p == s.size() || s[p] == ';') return l;
    if (tooLong) {
        // Not read, but its key is named so that writing the key replaces this line.
        const auto eq = s.find('=', p);
        // An overlong line starting with "[" stays Other, so it opens no section and the keys
        // after it still belong to the section before.
        if (s[p] == '[' || eq == std::string_view::npos) return l;
        l.name = trim(s.substr(p, eq - p));
        if (!l.name.empty()) l.kind = Kind::LongKey;
        return l;
    }
    if (s[p] == '[') {
        const auto close = s.find(']', p + 1);
        if (close == std::string_view::npos) return l;
        l.kind = Kind::Section;
        l.name = trim(s.substr(p + 1, close - p - 1));
        return l;
    }
    const auto eq = s.find('=', p);
    if (eq == std::string_view::npos) return l;
    const std::string_view name = trim(s.substr(p, eq - p));
    if (name.empty()) return l;
    l.kind = Kind::Key;
    l.name = name;
    std::size_t vs = eq + 1, ve = s.size();
    while (vs < ve && isBlank(s[vs])) ++vs;
    while (ve > vs && isBlank(s[ve - 1])) --ve;
    // Positions are stored rather than a view, since a view into text could dangle when the Line
    // is moved or copied.
    l.valueStart = vs;
    l.valueEnd = ve;
    return l;
}

// Gives the index of the header line; a later section of the same name is never reached through
// it.
std::optional<std::size_t> ProfileFile::findSection(std::string_view section) const {
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Kind::Section && equalsNoCase(m_lines[i].name, section)) return i;
    return std::nullopt;
}

std::optional<std::string> ProfileFile::get(std::string_view section, std::string_view key) const {
    const auto s = findSection(section);
    if (!s) return std::nullopt;
    // The section ends at the next header, or at the end of the file.
    for (std::size_t i = *s + 1; i < m_lines.size() && m_lines[i].kind != Kind::Section; ++i) {
        const Line& l = m_lines[i];
        if (l.kind != Kind::Key || !equalsNoCase(l.name, key)) continue;
        std::string_view v = std::string_view(l.text).substr(l.valueStart, l.valueEnd - l.valueStart);
        // The cut comes before the quotes are looked at, so a closing quote beyond the NUL does
        // not count.
        v = v.substr(0, v.find('\0'));
        // The size test keeps a lone quote from serving as both ends of a pair.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return std::string(v);
    }
    return std::nullopt;
}

// A line without an end is skipped, so a file made of one unterminated line gets CRLF as well.
std::string ProfileFile::newLineEnd() const {
    for (const Line& l : m_lines)
        if (!l.eol.empty()) return l.eol;
    return "\r\n";
}

// Replaces the key's line or inserts a new one, creating the section if needed. New lines go
// through classify, so a later get sees them without parsing again.
void ProfileFile::set(std::string_view section, std::string_view key, std::string_view value) {
    std::string v(value);
    for (char& c : v)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    const std::string eol = newLineEnd();
    const auto insertAt = [&](std::size_t at, std::string text) {
        // A last line without an end gets one first, otherwise the new text would be joined to it:
        // "a=1" followed by "b=2" would become "a=1b=2".
        if (at > 0 && m_lines[at - 1].eol.empty()) m_lines[at - 1].eol = eol;
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), classify(std::move(text), eol));
    };

    const auto s = findSection(section);
    if (!s) {
        // A blank line sets the new section apart, unless the file is empty or already ends with
        // one.
        if (!m_lines.empty() && !trim(m_lines.back().text).empty()) insertAt(m_lines.size(), "");
        insertAt(m_lines.size(), "[" + std::string(section) + "]");
        insertAt(m_lines.size(), std::string(key) + "=" + v);
        return;
    }
    // Starting at the header puts the first key of an empty section right under it. Otherwise the
    // last key line counts, so for "[S]", "a=1", a blank line and "[T]", a new key goes before the
    // blank line.
    std::size_t after = *s;   // the line after which a new key goes
    // The line the reader reads, else the first line of the key too long to be read.
    std::optional<std::size_t> read, longLine;
    std::size_t end = *s + 1;
    for (; end < m_lines.size() && m_lines[end].kind != Kind::Section; ++end) {
        const Line& l = m_lines[end];
        if (l.kind != Kind::Key && l.kind != Kind::LongKey) continue;
        if (equalsNoCase(l.name, key)) {
            if (l.kind == Kind::Key && !read) read = end;
            if (l.kind == Kind::LongKey && !longLine) longLine = end;
        }
        after = end;
    }
    if (!read && !longLine) {
        insertAt(after + 1, std::string(key) + "=" + v);
        return;
    }
    const std::size_t at = read.value_or(*longLine);
    // The name keeps the spelling it has in the file, not the caller's, and the line keeps its own
    // end.
    m_lines[at] = classify(m_lines[at].name + "=" + v, std::move(m_lines[at].eol));
    // Another unreadable line of the key would come back as a second value once shortened by hand.
    for (std::size_t i = end; i-- > *s + 1;) {
        if (i != at && m_lines[i].kind == Kind::LongKey && equalsNoCase(m_lines[i].name, key))
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// The exact reverse of parse: without a set in between, the bytes read come back unchanged.
std::string ProfileFile::text() const {
    std::string out = m_bom;
    for (const Line& l : m_lines) {
        out += l.text;
        out += l.eol;
    }
    return out;
}

std::string ProfileFile::save(const std::string& path) const {
    const char* const what = base::trNoop("Les options n'ont pas pu être enregistrées dans « %1 » : %2.");
    if (path.empty()) return fileErrorText(what, path, ENOENT);

    // Replace the file a link names, not the link: a managed configuration keeps its link.
    std::string target = path;
    struct stat st {};
    // lstat looks at the link itself, where stat would report the file behind it. realpath follows
    // a chain of links to its end, and fails if the last one names nothing.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) return fileErrorText(what, path, errno);
        target = real;
        // realpath allocated this buffer with malloc, so it must go back through free.
        std::free(real);
    }
    const auto slash = target.find_last_of('/');
    // "opt.ini" gives ".", "/opt.ini" gives "/" and "/a/opt.ini" gives "/a".
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // A path ending in a slash names a folder and leaves no file name to write.
    if (base.empty()) return fileErrorText(what, path, EISDIR);

    // Must come before the output is created, since the temporary file goes into this same folder.
    if (const int err = makeFolders(dir); err != 0) return fileErrorText(what, path, err);

    // The program's one writer: a temporary file beside the target, synced and renamed over it,
    // removed on a signal; whole, so a failure leaves the old file as it was.
    base::OutputOptions options;
    options.force = true;
    options.whole = true;
    base::OutputFile out = base::OutputFile::create(target, nullptr, options);
    // A refusal comes with a reason of its own rather than an errno, so it is mapped to one for
    // the message.
    if (out.status() == base::OutputStatus::Refused)
        return fileErrorText(what, path, out.refusal() == base::Refusal::Directory ? EISDIR : EINVAL);
    if (!out) return fileErrorText(what, path, out.errorNumber());
    const std::string bytes = text();
    (void)out.write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    // The write's own result is dropped above; success is judged here, and needs both the commit
    // and an Ok status.
    if (!out.commit() || out.status() != base::OutputStatus::Ok) return fileErrorText(what, path, out.errorNumber());
    return {};
}

}  // namespace settings
