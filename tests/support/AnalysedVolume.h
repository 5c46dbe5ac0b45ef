#pragma once
// A volume and what its analysis found, without the rest of the program's state (options, window
// rectangles, the controller's fields): what a test of one procedure of the disk, the analysis,
// the recovery or the search builds. The accessors are those of the program's state, so a call
// reads the same in a test and in the program.

#include "analysis/Findings.h"
#include "analysis/Volume.h"

namespace testsupport {

struct AnalysedVolume : analysis::Volume, analysis::Findings {
    [[nodiscard]] analysis::Volume& volume() { return *this; }
    [[nodiscard]] const analysis::Volume& volume() const { return *this; }
    [[nodiscard]] analysis::Findings& findings() { return *this; }
    [[nodiscard]] const analysis::Findings& findings() const { return *this; }
};

}  // namespace testsupport
