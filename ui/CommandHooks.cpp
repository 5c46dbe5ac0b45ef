#include "ui/CommandHooks.h"

#include <QProgressDialog>

#include "ui/recovery/DlgOptionsRecup.h"
#include "search/TextSearch.h"
#include "settings/Settings.h"
#include "ui/DlgOptionsContenu.h"
#include "ui/DlgOptionsGenerales.h"
#include "ui/DlgRecherche.h"
#include "ui/FenetreContenu.h"
#include "ui/MainWindow.h"
#include "ui/Resources.h"
#include "ui/Text.h"

namespace ui {

using interaction::Buttons;
using interaction::Icon;

namespace {

// A scan that lasts longer than this shows its progress dialog; a short one never flashes it.
constexpr int kProgressDelay = 500;   // ms

std::string searchTitle() { return (kNomProgramme + QStringLiteral(" - ") + tr("Recherche de texte")).toStdString(); }

std::string skippedSectorsNote(std::uint32_t n) {
    if (n == 0) return {};
    return "\n\r\n\r" + base::format(base::trn("%1 secteur illisible a été passé.", "%1 secteurs illisibles ont été passés.", n),
                                     {std::to_string(n)});
}

// The scan from DonneesRecherche.SecteurActuel, under a progress dialog that can stop it. The
// scan reads into a copy of the reading state (the volume, not the options or the findings): the
// windows, which repaint while the progress dialog runs, keep showing the sector on show until a
// match replaces it.
void runSearch(MainWindow& w, bool again) {
    interaction::tFenetrePrincipale& f = w.state();
    if (f.NbSecteurs == 0) return;
    analysis::Volume scanState = f.volume();
    search::tDonneesRecherche searched = f.DonneesRecherche;
    search::SearchOutcome r;
    {
        QProgressDialog progress(tr("Recherche en cours..."), tr("A&nnuler"), 0, 1, &w);
        progress.setObjectName(QStringLiteral("ProgressionRecherche"));
        progress.setWindowTitle(QString::fromStdString(searchTitle()));
        // Application-modal: neither the keys of the content window nor the recovery dialog may
        // move the current sector while the scan has the state.
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setAutoReset(false);
        progress.setAutoClose(false);
        progress.setMinimumDuration(kProgressDelay);
        r = search::RECHERCHE(scanState, searched, [&progress](std::uint32_t done, std::uint32_t total) {
            if (progress.maximum() != static_cast<int>(total)) progress.setMaximum(static_cast<int>(total));
            progress.setValue(static_cast<int>(done));   // modal: lets the cancel button be pressed
            return !progress.wasCanceled();
        });
    }

    f.DonneesRecherche = searched;
    if (r.status == search::SearchStatus::Found) {
        f.SecteurLogique = scanState.SecteurLogique;
        f.Face = scanState.Face;
        f.Piste = scanState.Piste;
        f.Secteur = scanState.Secteur;
        f.ContenuSecteur = scanState.ContenuSecteur;
        w.setHighlight({true, r.sector, r.offset, r.length, r.continuation});
    }
    w.POSITIONNNEMENT_BARRES_DEFILEMENT();
    if (tFenetreContenu* c = w.contentWindow()) c->AFFICHAGE(f.SecteurLogique);

    const auto& d = f.DonneesRecherche;
    // "Le texte « ... »", or for a pattern of bytes "Les octets « EB 3C »": the verbs agree, so
    // each has its own sentences.
    const std::string& what = d.Texte;
    const unsigned lastSector = std::min<unsigned>(d.Secteur2, f.NbSecteurs - 1u);
    switch (r.status) {
        case search::SearchStatus::Found:
        case search::SearchStatus::Cancelled: break;
        case search::SearchStatus::Unsearchable:
            f.Dialogue->messageBox(
                base::tr("Erreur"),
                base::format(base::tr("Le texte « %1 » ne peut s'écrire ni avec les caractères de MS-DOS ni avec ceux de Windows :"),
                             {what}) +
                    "\n\r" + base::tr("il ne peut pas se trouver sur la disquette."),
                Icon::Exclamation, Buttons::Ok);
            break;
        case search::SearchStatus::NotFound: {
            std::string message;
            if (again)
                message = base::format(d.Hexadecimal ? base::tr("Les octets « %1 » n'ont pas été trouvés plus loin")
                                                     : base::tr("Le texte « %1 » n'a pas été trouvé plus loin"),
                                       {what}) +
                          "\n\r" + base::format(base::tr("(jusqu'au secteur logique n° %1)."), {std::to_string(lastSector)});
            else if (d.Secteur1 > f.NbSecteurs - 1u)
                message = base::format(d.Hexadecimal
                                           ? base::tr("Les octets « %1 » n'ont pas été cherchés : la disquette n'a pas de secteur logique n° %2")
                                           : base::tr("Le texte « %1 » n'a pas été cherché : la disquette n'a pas de secteur logique n° %2"),
                                       {what, std::to_string(d.Secteur1)}) +
                          "\n\r" + base::format(base::tr("(le dernier est le n° %1)."), {std::to_string(f.NbSecteurs - 1u)});
            else
                message = base::format(d.Hexadecimal ? base::tr("Les octets « %1 » n'ont pas été trouvés")
                                                     : base::tr("Le texte « %1 » n'a pas été trouvé"),
                                       {what}) +
                          "\n\r" +
                          base::format(base::tr("entre les secteurs logiques n° %1 et %2."),
                                       {std::to_string(d.Secteur1), std::to_string(lastSector)});
            f.Dialogue->messageBox(searchTitle(), message + skippedSectorsNote(r.unreadable), Icon::Information,
                                   Buttons::Ok);
            break;
        }
    }
}

}  // namespace

void generalOptionsDialog(MainWindow& w) {
    interaction::tFenetrePrincipale& f = w.state();
    tDlgOptionsGenerales d(&w, f.NbEssais, f.EnregistrerDisposition, f.EnregistrerOptions,
                           [&w] { return saveOptions(w); }, &f.fluxFillerUnreadable, &f.language);
    d.exec();
    w.applyFillerOption();
}

bool recoveryOptionsDialog(MainWindow& w) {
    recovery::ui::DlgOptionsRecup d(w.state().OptionsDlgRecup, &w);
    return d.exec() == QDialog::Accepted;
}

bool contentOptionsDialog(MainWindow& w) {
    interaction::tFenetrePrincipale& f = w.state();
    tDlgOptionsContenu d(&w, f, f.OptionsContenu);
    return d.exec() == QDialog::Accepted;
}

void searchText(MainWindow& w) {
    interaction::tFenetrePrincipale& f = w.state();
    if (f.NbSecteurs == 0) return;
    tDlgRecherche d(&w, f, f.DonneesRecherche);
    if (d.exec() != QDialog::Accepted) return;   // nothing read, nothing changed
    w.setHighlight({});
    runSearch(w, false);
}

void searchNext(MainWindow& w) {
    interaction::tFenetrePrincipale& f = w.state();
    if (f.NbSecteurs == 0) return;
    if (f.DonneesRecherche.Texte.empty()) {
        searchText(w);
        return;
    }
    runSearch(w, true);
}

std::string saveOptions(MainWindow& w) {
    w.SAUVEGARDE_DISPOSITION();
    if (!w.optionsFile())
        return base::tr("Aucun fichier d'options n'a été indiqué : les options n'ont pas été enregistrées.");
    return settings::SAUVEGARDE_OPTIONS(w.state(), *w.optionsFile());
}

void saveOnQuit(MainWindow& w) {
    interaction::tFenetrePrincipale& f = w.state();
    if (!f.EnregistrerOptions && !f.EnregistrerDisposition) return;
    if (!w.optionsFile()) return;
    const std::string& path = *w.optionsFile();
    w.SAUVEGARDE_DISPOSITION();
    std::string error;
    if (f.EnregistrerOptions) {
        error = settings::SAUVEGARDE_OPTIONS(f, path);
    } else {
        // The layout alone: every other option stays as the file has it.
        interaction::tFenetrePrincipale fileOptions;
        settings::CHARGEMENT_OPTIONS(fileOptions, path);
        fileOptions.EnregistrerDisposition = true;
        fileOptions.CoordFenetrePrincipale = f.CoordFenetrePrincipale;
        fileOptions.CoordFenetreContenu = f.CoordFenetreContenu;
        fileOptions.CoordDlgRecuperation = f.CoordDlgRecuperation;
        error = settings::SAUVEGARDE_OPTIONS(fileOptions, path);
    }
    if (!error.empty()) f.Dialogue->messageBox(base::tr("Erreur"), error, Icon::Exclamation, Buttons::Ok);
}

}  // namespace ui
