#pragma once
// The disk type dialog (10012): confirm the identified format, pick a standard one, or type a
// non-standard one value by value.

#include <cstdint>

#include <QStringList>

#include "disk/Formats.h"
#include "ui/ModalDialog.h"

class QLineEdit;
class QListWidget;

namespace ui {

class tDlgTypeDisquette : public ModalDialog {
    Q_OBJECT
public:
    // numeroFormat: the caller's row, where the chosen row goes back on OK; formats: the table
    // whose row 12 receives the typed values when the custom row is confirmed.
    tDlgTypeDisquette(QWidget* parent, std::uint8_t& numeroFormat, disk::tTabFormats& formats);

    // Writes row i of the table into the eleven fields.
    void ECRITURE_DONNEES(std::uint8_t i);

    [[nodiscard]] QListWidget* list() const { return m_list; }
    // The edit field of word id (102..112).
    [[nodiscard]] QLineEdit* edit(int id) const;

    // The name the error message gives to field id.
    [[nodiscard]] static const char* fieldName(int id);

protected:
    bool checkFields() override;
    void writeBack() override;
    void buttonClicked(int id) override;

private:
    void selectionChanged(int row);
    void enableFields(bool enabled);
    [[nodiscard]] bool readField(int id, std::uint16_t& value) const;
    [[nodiscard]] QStringList fieldTexts() const;

    // What ECRITURE_DONNEES wrote into the eleven fields for the custom row (empty after another
    // row): fields that still read so are the row untouched, which OK takes as it is, even with
    // values a typed one may not have (64 heads read from a boot sector).
    QStringList m_customTexts;
    std::uint8_t* NumeroFormat;
    std::uint8_t CopieNumero;
    disk::tFormatDisquette FormatPerso{};
    disk::tTabFormats* m_formats;
    QListWidget* m_list = nullptr;
};

}  // namespace ui
