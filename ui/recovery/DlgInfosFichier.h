#pragma once
// The file information dialog (10016): what the directory entry of one tree node says. It only
// shows; nothing in it can be changed.


#include <cstdint>

#include "analysis/UsageMap.h"
#include "ui/ModalDialog.h"

namespace interaction { struct tFenetrePrincipale; }

namespace recovery::ui {

enum : int {
    id_DlgInfosFichier = 10016,
    id_NomFichier = 101,
    id_AttributD = 102,
    id_AttributH = 103,
    id_AttributS = 104,
    id_AttributR = 105,
    id_AttributA = 106,
    id_TailleOctets = 107,
    id_TailleSecteurs = 108,
    id_DateHeure = 109,
    id_NomLong = 110,
};

// "  dd-mm-yyyy à hh:mm:ss" from the entry's packed FAT date and time, every field as recorded,
// even out of range (day 0 shows 00, month 13 shows 13).
[[nodiscard]] QString dateTimeText(std::uint16_t date, std::uint16_t time);
// "  n": the sectors the size takes, the last one partly used counting whole; empty when the
// format gives sectors of 0 bytes.
[[nodiscard]] QString sectorCountText(std::int32_t size, std::uint16_t bytesPerSector);

class DlgInfosFichier : public ::ui::ModalDialog {
    Q_OBJECT
public:
    DlgInfosFichier(const interaction::tFenetrePrincipale& f, const analysis::tDonneesFichier& entry, QWidget* parent);

    // The text of a label with border (101, 107, 108, 109, 110), or whether a check box (102 to 106)
    // is checked, for the tests and for accessibility tools.
    [[nodiscard]] QString labelText(int id) const;
    [[nodiscard]] bool checked(int id) const;

private:
    const analysis::tDonneesFichier& m_entry;
};

}  // namespace recovery::ui
