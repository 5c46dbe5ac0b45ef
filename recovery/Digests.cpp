/*
 * Hashes a run of bytes with up to three digests at once and gives the results as hex text. A
 * Digests object sets up a context for each kind in its mask, add() and addZeros() feed the same
 * bytes to each of those contexts, and finish() closes them and clears the mask. sha256Of() and
 * fileDigests() wrap that sequence for bytes in memory and for a file read block by block, and
 * fileSha256() narrows the latter to one digest.
 */
#include "recovery/Digests.h"

// The low-level digest functions: the EVP interface would first load OpenSSL's provider tables
// (about 4 million instructions a process), which costs more than hashing a whole floppy.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <fcntl.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace recovery {

struct Digests::State {
    MD5_CTX md5;
    SHA_CTX sha1;
    SHA256_CTX sha256;
};

namespace {

// Two digits a byte, high half first: 0x3f becomes "3f".
std::string hex(const unsigned char* bytes, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(2 * n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

}  // namespace

// Contexts not asked for stay uninitialised, so every later use of one must test the same bit of
// m_kinds first.
Digests::Digests(unsigned kinds) : m_kinds(kinds), m_state(new State) {
    if ((m_kinds & kMd5) != 0) MD5_Init(&m_state->md5);
    if ((m_kinds & kSha1) != 0) SHA1_Init(&m_state->sha1);
    if ((m_kinds & kSha256) != 0) SHA256_Init(&m_state->sha256);
}

Digests::~Digests() { delete m_state; }

void Digests::add(std::span<const std::uint8_t> bytes) {
    // An empty span may carry a null pointer, which is not handed on to the library.
    if (bytes.empty()) return;
    if ((m_kinds & kMd5) != 0) MD5_Update(&m_state->md5, bytes.data(), bytes.size());
    if ((m_kinds & kSha1) != 0) SHA1_Update(&m_state->sha1, bytes.data(), bytes.size());
    if ((m_kinds & kSha256) != 0) SHA256_Update(&m_state->sha256, bytes.data(), bytes.size());
}

void Digests::addZeros(std::uint64_t count) {
    static constexpr std::uint8_t kZeros[4096] = {};
    // Feeds the zeros in pieces of at most 4096 bytes: 10000 are hashed as 4096, 4096 and 1808.
    while (count > 0) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof kZeros));
        add({kZeros, take});
        count -= take;
    }
}

DigestTexts Digests::finish() {
    DigestTexts out;
    if ((m_kinds & kMd5) != 0) {
        unsigned char md[MD5_DIGEST_LENGTH];
        MD5_Final(md, &m_state->md5);
        out.md5 = hex(md, sizeof md);
    }
    if ((m_kinds & kSha1) != 0) {
        unsigned char md[SHA_DIGEST_LENGTH];
        SHA1_Final(md, &m_state->sha1);
        out.sha1 = hex(md, sizeof md);
    }
    if ((m_kinds & kSha256) != 0) {
        unsigned char md[SHA256_DIGEST_LENGTH];
        SHA256_Final(md, &m_state->sha256);
        out.sha256 = hex(md, sizeof md);
    }
    // With no kind left, a later add() touches no ended context and a second finish() gives empty
    // texts.
    m_kinds = 0;
    return out;
}

std::string sha256Of(std::span<const std::uint8_t> bytes) {
    Digests d(kSha256);
    d.add(bytes);
    return d.finish().sha256;
}

std::optional<FileDigests> fileDigests(const std::string& path, unsigned kinds, bool (*stop)()) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Digests d(kinds);
    FileDigests out;
    std::vector<std::uint8_t> buffer(std::size_t{1} << 16);
    for (;;) {
        if (stop != nullptr && stop()) {
            ::close(fd);
            return std::nullopt;
        }
        const ssize_t r = ::read(fd, buffer.data(), buffer.size());
        // A read cut short by a signal has lost nothing: it is made again, after stop() has been
        // asked once more.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (r == 0) break;
        d.add({buffer.data(), static_cast<std::size_t>(r)});
        // The size is the sum of what was read, so it matches the bytes hashed even if the file
        // changes length meanwhile.
        out.size += static_cast<std::uint64_t>(r);
    }
    ::close(fd);
    out.digests = d.finish();
    return out;
}

std::optional<std::string> fileSha256(const std::string& path) {
    auto file = fileDigests(path, kSha256);
    if (!file) return std::nullopt;
    return std::move(file->digests.sha256);
}

}  // namespace recovery
