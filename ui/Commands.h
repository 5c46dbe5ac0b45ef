#pragma once
// Command numbers of the menus and keys, and the resource numbers of the windows. A QAction
// carries its command in data(); the window that has the focus gets it first (CommandRouting.h).

#include <cstdint>

namespace ui {

// Unscoped on purpose: cm_... must read as the bare command constants.
enum : std::uint16_t {
    cm_Nouveau = 1101,
    cm_ListeSecteurs = 1102,
    cm_Chercher = 1111,
    cm_ChercherSuivant = 1112,
    cm_Quitter = 1199,
    cm_Debut = 1201,
    cm_FAT1 = 1202,
    cm_FAT2 = 1203,
    cm_Racine = 1204,
    cm_ZoneFichiers = 1205,
    cm_Fin = 1206,
    cm_SecteurPrec = 1207,
    cm_SecteurSuiv = 1208,
    cm_10Prec = 1209,
    cm_10Suiv = 1210,
    cm_100Prec = 1211,
    cm_100Suiv = 1212,
    cm_Ajouter = 1213,
    cm_Inserer = 1214,
    cm_ContenuSecteur = 1601,
    cm_OptionsGenerales = 1801,
    cm_OptionsDlgRecup = 1802,
    cm_OptionsContenu = 1803,
    cm_Aide = 1901,
    cm_APropos = 1999,
};

// Resources: the icon, the menus and the dialogs, by their numbers.
enum : int {
    id_Icone = 10001,
    id_MenuPrincipal = 10002,
    id_Accelerateurs = 10003,
    id_MenuContenu = 10004,
    id_DlgDemarrage = 10011,
    id_DlgTypeDisquette = 10012,
    id_DlgChoixLecteur = 10013,
    id_DlgOperation = 10014,
    id_DlgRecuperation = 10015,
    id_DlgAPropos = 10021,
};

// Control ids shared by several dialogs.
enum : int {
    id_Ok = 1,
    id_Cancel = 2,
    id_Help = 998,
    id_TypeDisquette = 101,
    id_LecteurA = 101,
    id_LecteurB = 102,
    id_ScrollFace = 106,
    id_ScrollPiste = 109,
    id_ScrollSecteur = 112,
    id_ScrollSecteurLogique = 115,
};

}  // namespace ui
