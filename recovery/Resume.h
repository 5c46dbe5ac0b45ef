#pragma once
// A run into a destination an earlier run used: what that run's manifest and journal say, and
// which of the files they list are still whole.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "recovery/TreeRecovery.h"

namespace recovery {

// The most a manifest, a journal or a file checked against the disk is read into memory.
inline constexpr std::size_t kMaxManifestBytes = 64u << 20;

struct EarlierRun {
    bool found = false;      // the destination holds a manifest that could be read
    bool ours = false;       // of the same source, copy and folder
    bool complete = false;   // and that run ended
    // By path, what an interrupted run of ours lists as written (its manifest, then its journal).
    std::unordered_map<std::string, RecoveredFile> files;
};

[[nodiscard]] EarlierRun readEarlierRun(const std::string& destination, const TreeSource& source);
// The earlier run's record for path, when the file there still has its size and hash.
[[nodiscard]] const RecoveredFile* verifiedEarlier(const EarlierRun& earlier, const std::string& destination, const std::string& path);
// The whole regular file at path, not followed; nothing when it is not one or is larger than max.
[[nodiscard]] std::optional<std::string> readSmallFile(const std::string& path, std::uint64_t max);

}  // namespace recovery
