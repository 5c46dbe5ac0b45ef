#include "ui/CommandHooks.h"

#include <QProgressDialog>

#include "recovery/ui/DlgOptionsRecup.h"
#include "search/TextSearch.h"
#include "settings/Settings.h"
#include "ui/DlgOptionsContenu.h"
#include "ui/DlgOptionsGenerales.h"
#include "ui/DlgRecherche.h"
#include "ui/FenetreContenu.h"
#include "ui/MainWindow.h"
#include "ui/Resources.h"

namespace ui {

using interaction::Buttons;
using interaction::Icon;

namespace {

// A scan that lasts longer than this shows its progress dialog; a short one never flashes it.
constexpr int kDelaiProgression = 500;   // ms

std::string titreRecherche() { return (kNomProgramme + QStringLiteral(" - Recherche de texte")).toStdString(); }

std::string secteursIllisibles(std::uint32_t n) {
    if (n == 0) return {};
    if (n == 1) return "\n\r\n\r1 secteur illisible a été passé.";
    return "\n\r\n\r" + std::to_string(n) + " secteurs illisibles ont été passés.";
}

// The scan from DonneesRecherche.SecteurActuel, under a progress dialog that can stop it. The
// scan reads into a copy of the state: the windows, which repaint while the progress dialog
// runs, keep showing the sector on show until a match replaces it.
void executerRecherche(MainWindow& w, bool suite) {
    interaction::tFenetrePrincipale& f = w.state();
    if (f.NbSecteurs == 0) return;
    interaction::tFenetrePrincipale copie = f;
    search::SearchOutcome r;
    {
        QProgressDialog progression(QStringLiteral("Recherche en cours..."), QStringLiteral("A&nnuler"), 0, 1, &w);
        progression.setObjectName(QStringLiteral("ProgressionRecherche"));
        progression.setWindowTitle(QString::fromStdString(titreRecherche()));
        // Application-modal: neither the keys of the content window nor the recovery dialog may
        // move the current sector while the scan has the state.
        progression.setWindowModality(Qt::ApplicationModal);
        progression.setAutoReset(false);
        progression.setAutoClose(false);
        progression.setMinimumDuration(kDelaiProgression);
        r = search::RECHERCHE(copie, [&progression](std::uint32_t done, std::uint32_t total) {
            if (progression.maximum() != static_cast<int>(total)) progression.setMaximum(static_cast<int>(total));
            progression.setValue(static_cast<int>(done));   // modal: lets the cancel button be pressed
            return !progression.wasCanceled();
        });
    }

    f.DonneesRecherche = copie.DonneesRecherche;
    if (r.status == search::SearchStatus::Found) {
        f.SecteurLogique = copie.SecteurLogique;
        f.Face = copie.Face;
        f.Piste = copie.Piste;
        f.Secteur = copie.Secteur;
        f.ContenuSecteur = copie.ContenuSecteur;
        w.setHighlight({true, r.sector, r.offset, r.length, r.continuation});
    }
    w.POSITIONNNEMENT_BARRES_DEFILEMENT();
    if (tFenetreContenu* c = w.fenetreContenu()) c->AFFICHAGE(f.SecteurLogique);

    const auto& d = f.DonneesRecherche;
    const std::string texte = "« " + d.Texte + " »";
    const unsigned dernier = std::min<unsigned>(d.Secteur2, f.NbSecteurs - 1u);
    switch (r.status) {
        case search::SearchStatus::Found:
        case search::SearchStatus::Cancelled: break;
        case search::SearchStatus::Unsearchable:
            f.Dialogue->messageBox("Erreur",
                                   "Le texte " + texte +
                                       " ne peut s'écrire ni avec les caractères de MS-DOS ni avec ceux de Windows :\n\r"
                                       "il ne peut pas se trouver sur la disquette.",
                                   Icon::Exclamation, Buttons::Ok);
            break;
        case search::SearchStatus::NotFound: {
            std::string message;
            if (suite)
                message = "Le texte " + texte + " n'a pas été trouvé plus loin\n\r(jusqu'au secteur logique n° " +
                          std::to_string(dernier) + ").";
            else if (d.Secteur1 > f.NbSecteurs - 1u)
                message = "Le texte " + texte + " n'a pas été cherché : la disquette n'a pas de secteur logique n° " +
                          std::to_string(d.Secteur1) + "\n\r(le dernier est le n° " + std::to_string(f.NbSecteurs - 1u) + ").";
            else
                message = "Le texte " + texte + " n'a pas été trouvé\n\rentre les secteurs logiques n° " +
                          std::to_string(d.Secteur1) + " et " + std::to_string(dernier) + ".";
            f.Dialogue->messageBox(titreRecherche(), message + secteursIllisibles(r.unreadable), Icon::Information,
                                   Buttons::Ok);
            break;
        }
    }
}

}  // namespace

void dialogueOptionsGenerales(MainWindow& w) {
    interaction::tFenetrePrincipale& f = w.state();
    tDlgOptionsGenerales d(&w, f.NbEssais, f.EnregistrerDisposition, f.EnregistrerOptions,
                           [&w] { return enregistrerOptions(w); }, &f.fluxFillerUnreadable);
    d.exec();
    w.applyFillerOption();
}

bool dialogueOptionsRecuperation(MainWindow& w) {
    recovery::ui::DlgOptionsRecup d(w.state().OptionsDlgRecup, &w);
    return d.exec() == QDialog::Accepted;
}

bool dialogueOptionsContenu(MainWindow& w) {
    interaction::tFenetrePrincipale& f = w.state();
    tDlgOptionsContenu d(&w, f, f.OptionsContenu);
    return d.exec() == QDialog::Accepted;
}

void rechercheTexte(MainWindow& w) {
    interaction::tFenetrePrincipale& f = w.state();
    if (f.NbSecteurs == 0) return;
    tDlgRecherche d(&w, f, f.DonneesRecherche);
    if (d.exec() != QDialog::Accepted) return;   // nothing read, nothing changed
    w.setHighlight({});
    executerRecherche(w, false);
}

void rechercheSuivante(MainWindow& w) {
    interaction::tFenetrePrincipale& f = w.state();
    if (f.NbSecteurs == 0) return;
    if (f.DonneesRecherche.Texte.empty()) {
        rechercheTexte(w);
        return;
    }
    executerRecherche(w, true);
}

std::string enregistrerOptions(MainWindow& w) {
    w.SAUVEGARDE_DISPOSITION();
    if (!w.fichierOptions())
        return "Aucun fichier d'options n'a été indiqué : les options n'ont pas été enregistrées.";
    return settings::SAUVEGARDE_OPTIONS(w.state(), *w.fichierOptions());
}

void enregistrementEnQuittant(MainWindow& w) {
    interaction::tFenetrePrincipale& f = w.state();
    if (!f.EnregistrerOptions && !f.EnregistrerDisposition) return;
    if (!w.fichierOptions()) return;
    const std::string& chemin = *w.fichierOptions();
    w.SAUVEGARDE_DISPOSITION();
    std::string erreur;
    if (f.EnregistrerOptions) {
        erreur = settings::SAUVEGARDE_OPTIONS(f, chemin);
    } else {
        // The layout alone: every other option stays as the file has it.
        interaction::tFenetrePrincipale fichier;
        settings::CHARGEMENT_OPTIONS(fichier, chemin);
        fichier.EnregistrerDisposition = true;
        fichier.CoordFenetrePrincipale = f.CoordFenetrePrincipale;
        fichier.CoordFenetreContenu = f.CoordFenetreContenu;
        fichier.CoordDlgRecuperation = f.CoordDlgRecuperation;
        erreur = settings::SAUVEGARDE_OPTIONS(fichier, chemin);
    }
    if (!erreur.empty()) f.Dialogue->messageBox("Erreur", erreur, Icon::Exclamation, Buttons::Ok);
}

}  // namespace ui
