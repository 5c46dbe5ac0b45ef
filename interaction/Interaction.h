#pragma once
// The controller's interface to the user: everything the core asks or shows (base/Interaction.h),
// plus the two questions only the controller puts, the drive and the disk type. Its words (icons,
// buttons, answers, the progress rows) are those of the interface below.

#include <cstdint>

#include "base/Interaction.h"
#include "disk/Formats.h"

namespace interaction {

using base::Answer;
using base::BusyScope;
using base::Buttons;
using base::Icon;
using base::id_Cancel;
using base::id_No;
using base::id_Ok;
using base::id_Yes;
using base::reportTitle;
using base::ops_AnalyseFAT1;
using base::ops_AnalyseFAT2;
using base::ops_ArborescenceFAT1;
using base::ops_ArborescenceFAT2;
using base::ops_ComparaisonFATs;
using base::ops_Erreur;
using base::ops_OK;
using base::ops_PasDApplication;

struct Interaction : base::Interaction {
    // Drive choice dialog: returns 0 for A:, 1 for B:, 255 when the user quits.
    virtual std::uint8_t chooseDrive() = 0;

    // Disk type dialog, opened on row numeroFormat. On OK returns true with the chosen row in
    // numeroFormat and, when the custom row was chosen, the typed values in formats[12].
    // On Cancel returns false and changes nothing.
    virtual bool chooseDiskType(std::uint8_t& numeroFormat, disk::tTabFormats& formats) = 0;
};

}  // namespace interaction
