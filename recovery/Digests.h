#pragma once
// The SHA-256 digests of the recovery, in lower-case hex.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace recovery {

// Of a whole file (an image file, a container's own bytes), read straight from it; nothing when
// it cannot be opened or read.
[[nodiscard]] std::optional<std::string> fileSha256(const std::string& path);
// Of bytes in memory (a file as it is written).
[[nodiscard]] std::string sha256Of(std::span<const std::uint8_t> bytes);

}  // namespace recovery
