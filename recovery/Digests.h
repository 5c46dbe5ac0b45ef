#pragma once
// The digests every output gives of a file's bytes (MD5, SHA-1, SHA-256, lower-case hex), each
// computed in one pass: every block is fed to each digest asked for as it comes, so the bytes are
// read once whatever the number of digests.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace recovery {

enum DigestKind : unsigned { kMd5 = 1, kSha1 = 2, kSha256 = 4, kAllDigests = kMd5 | kSha1 | kSha256 };

// Hex texts of the digests asked for; the others stay empty.
struct DigestTexts {
    std::string md5, sha1, sha256;
};

class Digests {
public:
    explicit Digests(unsigned kinds);
    Digests(const Digests&) = delete;
    Digests& operator=(const Digests&) = delete;
    ~Digests();

    void add(std::span<const std::uint8_t> bytes);
    void addZeros(std::uint64_t count);
    // Ends every digest: add() after it starts nothing new.
    [[nodiscard]] DigestTexts finish();

private:
    struct State;
    unsigned m_kinds;
    State* m_state;
};

// The SHA-256 of bytes in memory (a file as it is written).
[[nodiscard]] std::string sha256Of(std::span<const std::uint8_t> bytes);

// The size and digests of a file as it lies on its medium, read in 64 KB blocks (stop() is asked
// between two, so that it waits for little on a slow medium); none when it cannot be opened or
// read, or when stop() said so.
struct FileDigests {
    std::uint64_t size = 0;
    DigestTexts digests;
};
[[nodiscard]] std::optional<FileDigests> fileDigests(const std::string& path, unsigned kinds, bool (*stop)() = nullptr);
// The SHA-256 of a whole file (an image file, a container's own bytes), read straight from it;
// nothing when it cannot be opened or read.
[[nodiscard]] std::optional<std::string> fileSha256(const std::string& path);

}  // namespace recovery
