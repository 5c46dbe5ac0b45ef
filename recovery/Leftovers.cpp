#include "recovery/Leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace recovery {
namespace {

constexpr std::string_view kPartial = ".partiel-";
constexpr std::size_t kRandomChars = 6;
// The writer cuts a long name so that its temporary name still fits NAME_MAX (255): a kept
// start shorter than this is no cut name.
constexpr std::size_t kShortestCut = 255 - kPartial.size() - kRandomChars - 3;

bool isRandomChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::size_t removeIn(int dirFd, std::string_view target, bool deep, int depth) {
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return 0;
    }
    std::vector<std::string> doomed, below;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Under its own name, a file the writer had not finished still carries its sticky bit.
        if (S_ISREG(st.st_mode) && (isPartialName(name, target) || (target.empty() && (st.st_mode & S_ISVTX) != 0)))
            doomed.emplace_back(name);
        else if (deep && S_ISDIR(st.st_mode)) below.emplace_back(name);
    }
    std::size_t removed = 0;
    for (const std::string& name : doomed)
        if (::unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
    // Deep enough for any tree a FAT volume holds; a loop of bind mounts must not recurse forever.
    if (depth < 64)
        for (const std::string& name : below) {
            const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) removed += removeIn(fd, target, deep, depth + 1);
        }
    ::closedir(dir);
    return removed;
}

}  // namespace

bool isPartialName(std::string_view name, std::string_view target) {
    const std::size_t suffix = kPartial.size() + kRandomChars;
    if (name.size() <= suffix) return false;
    const std::string_view stem = name.substr(0, name.size() - suffix);
    const std::string_view tail = name.substr(stem.size());
    if (tail.substr(0, kPartial.size()) != kPartial) return false;
    for (const char c : tail.substr(kPartial.size()))
        if (!isRandomChar(c)) return false;
    if (target.empty()) return true;
    if (stem == target) return true;
    return stem.size() >= kShortestCut && stem.size() < target.size() && target.substr(0, stem.size()) == stem;
}

std::size_t removePartialLeftovers(const std::string& folder, std::string_view target, bool deep) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    return removeIn(fd, target, deep, 0);
}

}  // namespace recovery
