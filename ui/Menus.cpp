#include "ui/Menus.h"

#include "ui/ResourceIds.h"

namespace ui {

const std::vector<MenuEntry>& sectorEntries() {
    static const std::vector<MenuEntry> entries{
        {cm_Debut, QStringLiteral("&Début (secteur d'amorçage)")},
        {cm_FAT1, QStringLiteral("FAT n° &1")},
        {cm_FAT2, QStringLiteral("FAT n° &2")},
        {cm_Racine, QStringLiteral("&Répertoire racine")},
        {cm_ZoneFichiers, QStringLiteral("&Zone de fichiers")},
        {cm_Fin, QStringLiteral("&Fin (dernier secteur)")},
        {0, {}},
        {cm_SecteurPrec, QStringLiteral("Secteur &précédent")},
        {cm_SecteurSuiv, QStringLiteral("Secteur &suivant")},
        {cm_10Prec, QStringLiteral("- 10 s&ecteurs")},
        {cm_10Suiv, QStringLiteral("+ 10 se&cteurs")},
        {cm_100Prec, QStringLiteral("- 100 sec&teurs")},
        {cm_100Suiv, QStringLiteral("+ 100 secte&urs")},
        {0, {}},
        {cm_Ajouter, QStringLiteral("&Ajouter liste secteurs à récupérer")},
        {cm_Inserer, QStringLiteral("&Insérer liste secteurs à récupérer")},
        {0, {}},
        {cm_AllerSecteur, QStringLiteral("A&ller au secteur...\tCtrl+G")},
        {cm_CopierHexa, QStringLiteral("Copier en &hexadécimal")},
        {cm_CopierTexte, QStringLiteral("Copier en te&xte")},
    };
    return entries;
}

const std::vector<MenuPopup>& mainMenu() {
    static const std::vector<MenuPopup> popups{
        {QStringLiteral("&Fichier"),
         {
             {cm_Nouveau, QStringLiteral("&Nouvelle disquette\tF4")},
             {cm_OuvrirImage, QStringLiteral("&Ouvrir une image...\tCtrl+O")},
             {cm_ImagesRecentes, QStringLiteral("Ima&ges récentes")},
             {cm_ListeSecteurs, QStringLiteral("&Récupération de fichier\tF6")},
             {cm_CreerImage, QStringLiteral("Créer une &image de la disquette...")},
             {cm_InfosImage, QStringLiteral("In&formations sur l'image...")},
             {0, {}},
             {cm_Chercher, QStringLiteral("Rec&herche de texte\tALT-F3")},
             {cm_ChercherSuivant, QStringLiteral("&Continuer la recherche\tF3")},
             {0, {}},
             {cm_Quitter, QStringLiteral("&Quitter\tAlt-F4")},
         }},
        {QStringLiteral("&Secteurs"), sectorEntries()},
        {QStringLiteral("&Affichage"),
         {
             {cm_ContenuSecteur, QStringLiteral("&Contenu du secteur courant")},
             {cm_CarteDisquette, QStringLiteral("Carte de la &disquette")},
             {cm_FichiersEndommages, QStringLiteral("Fichiers &endommagés")},
         }},
        {QStringLiteral("&Options"),
         {
             {cm_OptionsGenerales, QStringLiteral("&Options générales")},
             {0, {}},
             {cm_OptionsDlgRecup, QStringLiteral("&Dialogue de récupération")},
             {cm_OptionsContenu, QStringLiteral("&Fenêtre du contenu de secteur")},
         }},
        {QStringLiteral("A&ide"),
         {
             {cm_Aide, QStringLiteral("&Mode d'emploi\tF1")},
             {cm_APropos, QStringLiteral("&A propos de ...")},
         }},
    };
    return popups;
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
