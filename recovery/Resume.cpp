#include "recovery/Resume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "recovery/Digests.h"
#include "recovery/Manifest.h"

namespace recovery {

using nlohmann::json;

// The whole regular file at path, not followed; nothing when it is not one or is larger than max.
std::optional<std::string> readSmallFile(const std::string& path, std::uint64_t max) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= max) {
        std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (done == bytes.size()) out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

// The earlier run's record for path, when the file there still has its size and hash.
const RecoveredFile* verifiedEarlier(const EarlierRun& earlier, const std::string& destination, const std::string& path) {
    const auto it = earlier.files.find(path);
    if (it == earlier.files.end() || it->second.sha256.empty() || it->second.status == FileStatus::Skipped) return nullptr;
    const auto bytes = readSmallFile(destination + "/" + path, it->second.written);
    if (!bytes || bytes->size() != it->second.written) return nullptr;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes->data());
    return sha256Of({p, bytes->size()}) == it->second.sha256 ? &it->second : nullptr;
}

EarlierRun readEarlierRun(const std::string& destination, const TreeSource& source) {
    EarlierRun out;
    const auto text = readSmallFile(destination + "/" + std::string(kManifestJson), kMaxManifestBytes);
    if (!text) return out;
    out.found = true;
    const json old = json::parse(*text, nullptr, false);
    out.ours = !old.is_discarded() && old.is_object() && old.value("source", "") == source.source &&
               old.value("fat", "") == source.copy && old.value("folder", "") == source.folder;
    out.complete = out.ours && old.value("complete", false);
    if (!out.ours || out.complete) return out;
    if (old.contains("files") && old["files"].is_array())
        for (const auto& j : old["files"])
            if (auto rf = fileFromJson(j)) out.files.insert_or_assign(rf->path, std::move(*rf));
    // The journal says more than a manifest written at the start of a run killed outright;
    // its last line may be cut, and is then ignored.
    if (const auto journal = readSmallFile(destination + "/" + std::string(kJournal), kMaxManifestBytes)) {
        std::size_t at = 0;
        while (at < journal->size()) {
            std::size_t eol = journal->find('\n', at);
            if (eol == std::string::npos) break;
            const json j = json::parse(std::string_view(*journal).substr(at, eol - at), nullptr, false);
            at = eol + 1;
            if (j.is_discarded()) continue;
            if (auto rf = fileFromJson(j)) out.files.insert_or_assign(rf->path, std::move(*rf));
        }
    }
    return out;
}

}  // namespace recovery
