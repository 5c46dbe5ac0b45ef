#pragma once
// What a tree recovery writes of itself: the manifest, as JSON and as text, and the
// journal's line for each file as it ends; and the file records an interrupted run's manifest or
// journal gives back.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/Said.h"
#include "recovery/TreeRecovery.h"

namespace recovery {

// What the manifest says of the run besides its result.
struct ManifestHead {
    const TreeSource& source;
    OnBad onBad;
    const std::string& destination;
    const base::Said& stop;   // why the run ended early; empty while it goes on
};

[[nodiscard]] std::string manifestJsonText(const ManifestHead& head, const RecoveryResult& r, bool complete);
// The JSON keeps its texts in French; the text manifest is in the language shown.
[[nodiscard]] std::string manifestText(const ManifestHead& head, const RecoveryResult& r, bool complete);
// One file as a line of the journal (JSON on one line, '\n' ended), the manifest's record of it.
[[nodiscard]] std::string journalLine(const RecoveredFile& file);
// A file record of the manifest or the journal; nothing when it is not one.
[[nodiscard]] std::optional<RecoveredFile> fileFromJson(const nlohmann::json& j);
// "FAT 1", "FAT 2", "FAT fusionnée" for a TreeSource's copy, in the language shown.
[[nodiscard]] std::string copyLabel(const std::string& copy);

}  // namespace recovery
