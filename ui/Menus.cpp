#include "ui/Menus.h"

#include "ui/ResourceIds.h"
#include "ui/Text.h"

namespace ui {

std::vector<MenuEntry> sectorEntries() {
    // Made at each call, in the language of the moment.
    return {
        {cm_Debut, tr("&Début (secteur d'amorçage)")},
        {cm_FAT1, tr("FAT n° &1")},
        {cm_FAT2, tr("FAT n° &2")},
        {cm_Racine, tr("&Répertoire racine")},
        {cm_ZoneFichiers, tr("&Zone de fichiers")},
        {cm_Fin, tr("&Fin (dernier secteur)")},
        {0, {}},
        {cm_SecteurPrec, tr("Secteur &précédent")},
        {cm_SecteurSuiv, tr("Secteur &suivant")},
        {cm_10Prec, tr("- 10 s&ecteurs")},
        {cm_10Suiv, tr("+ 10 se&cteurs")},
        {cm_100Prec, tr("- 100 sec&teurs")},
        {cm_100Suiv, tr("+ 100 secte&urs")},
        {0, {}},
        {cm_Ajouter, tr("&Ajouter liste secteurs à récupérer")},
        {cm_Inserer, tr("&Insérer liste secteurs à récupérer")},
        {0, {}},
        {cm_AllerSecteur, tr("A&ller au secteur...\tCtrl+G")},
        {cm_CopierHexa, tr("Copier en &hexadécimal")},
        {cm_CopierTexte, tr("Copier en te&xte")},
    };
}

std::vector<MenuPopup> mainMenu() {
    return {
        {tr("&Fichier"),
         {
             {cm_Nouveau, tr("&Nouvelle disquette\tF4")},
             {cm_OuvrirImage, tr("&Ouvrir une image...\tCtrl+O")},
             {cm_ImagesRecentes, tr("Ima&ges récentes")},
             {cm_ListeSecteurs, tr("&Récupération de fichier\tF6")},
             {cm_CreerImage, tr("Créer une &image de la disquette...")},
             {cm_InfosImage, tr("In&formations sur l'image...")},
             {0, {}},
             {cm_Chercher, tr("Rec&herche de texte\tALT-F3")},
             {cm_ChercherSuivant, tr("&Continuer la recherche\tF3")},
             {0, {}},
             {cm_Quitter, tr("&Quitter\tAlt-F4")},
         }},
        {tr("&Secteurs"), sectorEntries()},
        {tr("&Affichage"),
         {
             {cm_ContenuSecteur, tr("&Contenu du secteur courant")},
             {cm_CarteDisquette, tr("Carte de la &disquette")},
             {cm_FichiersEndommages, tr("Fichiers &endommagés")},
         }},
        {QStringLiteral("&Options"),   // the same in English
         {
             {cm_OptionsGenerales, tr("&Options générales")},
             {0, {}},
             {cm_OptionsDlgRecup, tr("&Dialogue de récupération")},
             {cm_OptionsContenu, tr("&Fenêtre du contenu de secteur")},
         }},
        {tr("A&ide"),
         {
             {cm_Aide, tr("&Mode d'emploi\tF1")},
             {cm_APropos, tr("&A propos de ...")},
         }},
    };
}

const std::vector<Accelerator>& accelerateurs() {
    static const std::vector<Accelerator> keys{
        {QKeySequence(Qt::Key_Home), cm_Debut},
        {QKeySequence(Qt::ALT | Qt::Key_F3), cm_Chercher},
        {QKeySequence(Qt::Key_F3), cm_ChercherSuivant},
        {QKeySequence(Qt::Key_End), cm_Fin},
        {QKeySequence(Qt::Key_Up), cm_SecteurPrec},
        {QKeySequence(Qt::Key_Down), cm_SecteurSuiv},
        {QKeySequence(Qt::Key_PageUp), cm_10Prec},
        {QKeySequence(Qt::Key_PageDown), cm_10Suiv},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), cm_100Prec},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), cm_100Suiv},
        {QKeySequence(Qt::Key_F4), cm_Nouveau},
        {QKeySequence(Qt::Key_F6), cm_ListeSecteurs},
        {QKeySequence(Qt::Key_F1), cm_Aide},
        {QKeySequence(Qt::CTRL | Qt::Key_O), cm_OuvrirImage},
        {QKeySequence(Qt::CTRL | Qt::Key_G), cm_AllerSecteur},
    };
    return keys;
}

}  // namespace ui
