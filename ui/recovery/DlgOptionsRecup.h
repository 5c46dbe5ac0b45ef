#pragma once
// The colour options of the recovery lists (10020): fourteen colour buttons, each with its
// swatch, and whether the trees hide deleted entries, working on a copy that only "&Ok" writes back.

#include <functional>
#include <optional>

#include "settings/Options.h"
#include "ui/ModalDialog.h"

namespace recovery::ui {

enum : int {
    id_DlgOptionsRecuperation = 10020,
    id_BtnSecteurAmorcage = 102,
    id_BtnSecteurReserve = 103,
    id_BtnSecteurFAT = 104,
    id_BtnFATDefectueuse = 105,
    id_BtnSecteurRacine = 106,
    id_BtnSecteurCache = 107,
    id_BtnSecteurAlloue = 108,
    id_BtnFinChaine = 109,
    id_BtnSecteurLibre = 110,
    id_BtnSecteurEndommage = 111,
    id_BtnRepertoire = 122,
    id_BtnFichier = 123,
    id_BtnEfface = 124,
    id_BtnSecteurIllisible = 125,
    id_Defaut = 131,
    id_MasquerEffaces = 132,
};

// The entries the dialog shows and changes (the others are copied along untouched).
inline constexpr int kEntriesShown[] = {102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 122, 123, 124, 125};

class DlgOptionsRecup : public ::ui::ModalDialog {
    Q_OBJECT
public:
    // apply runs after "&Ok" wrote the table back, before the dialog closes: the main window
    // repaints its open recovery dialog there (APPLIQUER_OPTIONS_RECUP).
    DlgOptionsRecup(settings::tOptionsDlgRecup& options, QWidget* parent, std::function<void()> apply = {});

    // Who picks a colour: Qt's colour dialog, started on the given colour, unless replaced
    // (tests). Returns nothing when the user cancels.
    using ColourPicker = std::function<std::optional<settings::tCouleur>(settings::tCouleur initial, QWidget* owner)>;
    void setColourPicker(ColourPicker s) { m_picker = std::move(s); }

    [[nodiscard]] const settings::tOptionsDlgRecup& workingCopy() const { return m_copy; }

    // A colour button (102 to 125): the chooser on that entry of the copy.
    void pickColour(int id);
    void IDDEFAUT();

protected:
    void writeBack() override;
    void buttonClicked(int id) override;

private:
    void repaintSwatch(int id);

    settings::tOptionsDlgRecup& m_options;
    settings::tOptionsDlgRecup m_copy;
    std::function<void()> m_apply;
    ColourPicker m_picker;
};

}  // namespace recovery::ui
