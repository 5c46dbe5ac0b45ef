#pragma once
// The content window's display options (10018): the mode, the background and text colours and
// the font, tried on a copy in a preview of the current sector and handed back only on OK.

#include <QFont>
#include <QWidget>
#include <functional>
#include <optional>

#include "interaction/MainState.h"
#include "settings/Options.h"
#include "ui/ModalDialog.h"

class QRadioButton;

namespace ui {

enum : int {
    id_DlgOptionsContenu = 10018,
    id_CouleurFond = 104,
    id_CouleurTexte = 105,
    id_Police = 106,
    id_Apercu = 107,
    id_Defaut = 131,
};

// The preview (control 107): the current sector drawn with the dialog's working copy, in a black
// outline, from the preview's top-left corner; what does not fit is cut off.
class tApercuContenu : public QWidget {
    Q_OBJECT
public:
    tApercuContenu(const interaction::tFenetrePrincipale& f, const settings::tOptionsContenu& options, QWidget* parent);

    // The cell size the last drawing used (the width of "FF" plus 2, its height).
    [[nodiscard]] QSize cellSize() const { return m_cell; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const interaction::tFenetrePrincipale& m_f;
    const settings::tOptionsContenu& m_options;
    QSize m_cell;
};

class tDlgOptionsContenu : public ModalDialog {
    Q_OBJECT
public:
    // f: the current sector and format the preview shows. Adresse: the options to edit (the
    // main window's OptionsContenu), written only by OK.
    tDlgOptionsContenu(QWidget* parent, const interaction::tFenetrePrincipale& f, settings::tOptionsContenu& Adresse);

    // Who picks a colour and a font: Qt's dialogs unless replaced (tests). Nothing: cancelled.
    using ColourPicker = std::function<std::optional<settings::tCouleur>(settings::tCouleur initial, QWidget* owner)>;
    using FontPicker = std::function<std::optional<QFont>(const QFont& initial, QWidget* owner)>;
    void setColourPicker(ColourPicker s) { m_colourPicker = std::move(s); }
    void setFontPicker(FontPicker s) { m_fontPicker = std::move(s); }

    [[nodiscard]] const settings::tOptionsContenu& workingCopy() const { return CopieOptions; }
    [[nodiscard]] tApercuContenu* preview() const { return m_preview; }
    [[nodiscard]] QRadioButton* modeButton(int id) const;

    // The commands of the dialog's buttons, by id (101..103, 104, 105, 106, 131).
    void commande(int id);

protected:
    void writeBack() override;
    void buttonClicked(int id) override;

private:
    void checkMode();
    void pickFont();
    [[nodiscard]] int pixelsPerInch() const;

    settings::tOptionsContenu* Options;
    settings::tOptionsContenu CopieOptions;
    tApercuContenu* m_preview = nullptr;
    ColourPicker m_colourPicker;
    FontPicker m_fontPicker;
};

// What a font chosen in Qt's font dialog becomes in the options: face, weight, italic,
// underline, strike-out, pitch, and the size in whole points (kept from 1 to 1000). The face,
// the pitch, the weight and the slant change only where the choice differs from what the dialog
// opened on, so the same font taken back ("System", a face this machine lacks, a weight it draws
// as the nearest) leaves the record as it was. The other fields stay.
void chosenFont(settings::tOptionsContenu& o, const QFont& font, int pixelsPerInch);
// The font Qt's font dialog opens on: the face and style the content window is drawn with, at
// the options' size in points.
[[nodiscard]] QFont fontForPicker(const settings::tOptionsContenu& o);

}  // namespace ui
