/*
 * Writes a target's new content into a hidden temporary file beside it, which commit() renames
 * over the target. The constructor checks the target and creates the temporary, write() appends to
 * it, and the destructor unlinks it if it was never renamed. m_error doubles as the state: once it
 * is set, ok() is false and later calls give up at once.
 */
#include "disk/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace disk {

std::string targetRefusal(const std::string& path) {
    if (path.empty()) return "Aucun fichier de destination n'a été donné.";
    struct stat st {};
    // A target that does not exist yet is the normal case. stat follows links, so a link to a
    // device is refused like the device.
    if (::stat(path.c_str(), &st) != 0) return {};
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return "La destination " + path + " est un répertoire.";
    return "La destination " + path + " n'est pas un fichier ordinaire (périphérique, tube ou socket) : elle est refusée.";
}

AtomicFile::AtomicFile(std::string path) : m_path(std::move(path)) {
    if (std::string refusal = targetRefusal(m_path); !refusal.empty()) {
        m_error = std::move(refusal);
        return;
    }
    const std::size_t slash = m_path.rfind('/');
    // "out/a.img" gives "out", "a.img" gives "." and "/a.img" gives "/". The temporary must share
    // the target's folder because rename cannot cross file systems.
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : m_path.substr(0, slash));
    const std::string name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    std::string pattern = folder + "/." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        m_error = "Impossible de créer un fichier dans " + folder + " : " + std::strerror(errno);
        return;
    }
    m_fd = FileHandle(fd);
    // Set only once mkstemp has made the file, so the destructor never unlinks anything else.
    m_temp = buffer.data();
    // mkstemp makes it private; a mapfile or an image is as readable as any file the user makes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);
}

AtomicFile::~AtomicFile() {
    if (!m_committed && !m_temp.empty()) ::unlink(m_temp.c_str());
}

bool AtomicFile::write(std::span<const std::uint8_t> bytes) {
    if (!ok()) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked; the loop goes on from done.
        const ssize_t n = ::write(m_fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_error = "Erreur d'écriture dans " + m_path + " : " + std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicFile::write(const std::string& text) {
    return write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool AtomicFile::commit(bool sync) {
    if (!ok()) return false;
    // Must come before the rename, or a power cut could leave the new name on incomplete data.
    if (sync && ::fsync(m_fd.get()) != 0) {
        m_error = "Erreur d'écriture dans " + m_path + " : " + std::strerror(errno);
        return false;
    }
    m_fd.close();
    if (::rename(m_temp.c_str(), m_path.c_str()) != 0) {
        m_error = "Impossible de remplacer " + m_path + " : " + std::strerror(errno);
        return false;
    }
    m_committed = true;
    return true;
}

std::string replaceFile(const std::string& path, const std::string& text, bool sync) {
    AtomicFile file(path);
    if (!file.write(text) || !file.commit(sync)) return file.error();
    return {};
}

}  // namespace disk
