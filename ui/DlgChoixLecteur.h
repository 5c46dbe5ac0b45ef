#pragma once
// The drive choice dialog (10013): A: or B:, and what each drive reads from.

#include <QString>
#include <cstdint>
#include <functional>

#include "ui/ModalDialog.h"

class QLabel;

namespace ui {

struct DriveSources;

class tDlgChoixLecteur : public ModalDialog {
    Q_OBJECT
public:
    // resultat: the caller's Lecteur; written only by "&A:" (0) and "&B:" (1). sources may be
    // nullptr: the dialog then shows only its four buttons.
    // goesBack: a disk is open, and the last button goes back to it ("Annuler") rather than
    // ending the program ("Quitter").
    tDlgChoixLecteur(QWidget* parent, std::uint8_t& result, DriveSources* sources, bool goesBack = false);

    // Asks for an image file to put in a drive; an empty text when the user cancels. Tests put
    // their own answer in place.
    std::function<QString(QWidget* parent)> pickImage;

    [[nodiscard]] QString description(std::uint8_t drive) const;

protected:
    void buttonClicked(int id) override;

private:
    void browse(std::uint8_t drive);
    void refresh();

    std::uint8_t* m_result;
    DriveSources* m_sources;
    QLabel* m_description[2] = {nullptr, nullptr};
};

// The filter of the image choice: the usual floppy image names, then every file.
QString imageFileFilter();

}  // namespace ui
