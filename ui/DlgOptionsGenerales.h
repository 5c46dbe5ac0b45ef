#pragma once
// The general options dialog (10019): the retry count of a sector read, the two saving
// choices, and the button that writes every option to the settings file at once.

#include <cstdint>
#include <functional>
#include <string>

#include "ui/ModalDialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace ui {

enum : int {
    id_DlgOptionsGenerales = 10019,
    id_NbEssais = 101,
    id_EnregistrerDisposition = 102,
    id_EnregistrerOptions = 103,
    id_EnregistrerMaintenant = 104,
    id_FluxFillerUnreadable = 105,
    id_Language = 106,
};

class tDlgOptionsGenerales : public ModalDialog {
    Q_OBJECT
public:
    // Writes the settings file with the options as they now are; returns an empty text, or why
    // it failed (French).
    using SaveFunction = std::function<std::string()>;

    // fluxFillerUnreadable, when given, adds the box of the flux tools' filler (105) below the
    // saving choices; language ("", "fr" or "en", as Options/Language keeps it), the list of the
    // languages (106) below that, taken at the next start.
    tDlgOptionsGenerales(QWidget* parent, std::uint8_t& nbEssais, bool& enregistrerDisposition,
                         bool& saveOptions, SaveFunction save, bool* fluxFillerUnreadable = nullptr,
                         std::string* language = nullptr);

    // Reads and checks the fields; when they are valid writes the three options and returns 0,
    // otherwise says why, focuses the faulty field and returns its id (101).
    int ANALYSE_VALEURS();
    // Button 104: the options applied, then written to the file; the dialog stays open.
    void IDENREGISTRERMAINTENANT();

    [[nodiscard]] QLineEdit* essais() const;
    [[nodiscard]] QCheckBox* checkBox(int id) const;
    [[nodiscard]] QComboBox* languages() const;

protected:
    bool checkFields() override { return ANALYSE_VALEURS() == 0; }
    void buttonClicked(int id) override;

private:
    std::uint8_t* OptionNbEssais;
    bool* OptionEnregistrerDisposition;
    bool* OptionEnregistrerOptions;
    std::uint8_t CopieOptionNbEssais;
    bool CopieOptionEnregistrerDisposition;
    bool CopieOptionEnregistrerOptions;
    SaveFunction m_save;
    bool* m_fluxFillerUnreadable;
    bool m_fluxFillerUnreadableCopy;
    std::string* m_language;
};

}  // namespace ui
