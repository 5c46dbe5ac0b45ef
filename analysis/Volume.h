#pragma once
// What the analysis works on: the disk as the reading state gives it (the disk service, the
// geometry, the current position, the sector buffer, the read log), who answers its questions and
// shows its progress, and its own options. The program's state extends it (settings, then the
// controller); a procedure of the analysis sees only this.

#include <cstdint>

#include "base/Interaction.h"
#include "disk/DiskState.h"
#include "disk/SectorReader.h"

namespace analysis {

struct Volume : disk::DiskState {
    // Who is asked and shown (message boxes, progress rows, menu commands, the wait cursor).
    // Not owned; nullptr: nothing is shown and no question is asked.
    base::Interaction* Dialogue = nullptr;

    // The first sector of the file area (cluster 2), from the format row of the last analysis.
    std::uint16_t ZoneFichiers = 0;

    // The report adds its lines on the damage, which needs the merged copy: the window and the
    // report command want them; a command that never shows the report spares the work.
    bool reportDamage = true;
    // The report's lines on deleted files and lost chains, made by the analysis when
    // reportDeletedAndLost is set (a command that shows no report turns it off: the search
    // costs a third of the analysis again).
    bool reportDeletedAndLost = true;

    // A read shows the wait cursor through the interaction.
    void readBusy(bool busy) override {
        if (Dialogue != nullptr) Dialogue->setBusy(busy);
    }
};

}  // namespace analysis
