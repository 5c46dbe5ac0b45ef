#pragma once
// What a run killed outright (SIGKILL, a power cut) leaves behind: the temporary files of the
// output writer, "NAME.partiel-XXXXXX", which no signal handler got to remove, and, in the
// folders it made itself, the files it was writing under their own names, which carry the sticky
// bit until their last byte. A run that goes on from the killed one removes them before it writes.

#include <cstddef>
#include <string>
#include <string_view>

namespace recovery {

// True when name is a temporary file of the output writer; of a file named target when target
// is given (a long target's temporary name holds only its start).
[[nodiscard]] bool isPartialName(std::string_view name, std::string_view target = {});

// Removes the regular files of folder named as isPartialName(name, target) says (with no target,
// the sticky-marked ones too), and with deep those of every folder below it, entering no symbolic
// link. Returns how many went.
std::size_t removePartialLeftovers(const std::string& folder, std::string_view target = {}, bool deep = false);

}  // namespace recovery
