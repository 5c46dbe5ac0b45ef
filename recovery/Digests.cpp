#include "recovery/Digests.h"

// The low-level SHA-256 functions: the EVP interface (and the one-shot SHA256(), built on it) would first load OpenSSL's provider tables,
// about six million instructions, more than a whole recovery of a floppy apart from the hashing.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace recovery {
namespace {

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

std::optional<std::string> fileSha256(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    std::vector<unsigned char> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t r = ::read(fd, buffer.data(), buffer.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (r == 0) break;
        SHA256_Update(&ctx, buffer.data(), static_cast<std::size_t>(r));
    }
    ::close(fd);
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256_Final(md, &ctx);
    return hex(md, sizeof md);
}

std::string sha256Of(std::span<const std::uint8_t> bytes) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, bytes.data(), bytes.size());
    SHA256_Final(md, &ctx);
    return hex(md, sizeof md);
}

}  // namespace recovery
