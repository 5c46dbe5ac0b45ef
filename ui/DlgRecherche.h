#pragma once
// The text search dialog (10022): the text, whether case counts, and the range of logical
// sectors. It edits a copy of the search record and hands it back only on a successful OK.

#include "interaction/MainState.h"
#include "ui/ModalDialog.h"

class QCheckBox;
class QLineEdit;

namespace ui {

enum : int { id_DlgRecherche = 10022 };

class tDlgRecherche : public ModalDialog {
    Q_OBJECT
public:
    // f: where the empty range fields take their bounds (NbSecteurs, ZoneFichiers).
    // AdresseDonnees: the caller's record, written only by a successful OK.
    tDlgRecherche(QWidget* parent, const interaction::tFenetrePrincipale& f,
                  interaction::tDonneesRecherche& AdresseDonnees);

    [[nodiscard]] QLineEdit* edit(int id) const;
    [[nodiscard]] QCheckBox* casse() const;
    [[nodiscard]] QCheckBox* hexadecimal() const;

protected:
    bool checkFields() override;
    void writeBack() override;
    void buttonClicked(int id) override;

private:
    const interaction::tFenetrePrincipale& m_f;
    interaction::tDonneesRecherche* Donnees;
    interaction::tDonneesRecherche DonneesTemp;
};

}  // namespace ui
