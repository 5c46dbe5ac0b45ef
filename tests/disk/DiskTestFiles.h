#pragma once
// Files for the backend tests: patterned images and what "the source was not touched" means.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestFiles.h"

namespace disktest {

// Bytes that differ from sector to sector and within a sector, so a read at the wrong offset shows.
inline std::vector<std::uint8_t> patternImage(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((static_cast<std::uint64_t>(i + 1) * 2654435761u) >> 13);
    return bytes;
}

// Content, size and modification time: what "the source was not touched" means here.
struct FileState {
    std::vector<std::uint8_t> bytes;
    std::int64_t mtimeNs = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

inline FileState fileState(const std::string& path) {
    FileState s{testsupport::readFile(path), 0};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

}  // namespace disktest
