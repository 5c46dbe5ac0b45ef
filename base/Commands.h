#pragma once
// Command numbers of the menus and keys. The core grays some of them (the analysis, for the FATs
// a disk lacks), the window routes them; both take them from here.

#include <cstdint>

namespace base {
inline namespace commands {

// Unscoped on purpose: cm_... must read as the bare command constants.
enum : std::uint16_t {
    cm_Nouveau = 1101,
    cm_ListeSecteurs = 1102,
    cm_CreerImage = 1103,   // ours: the imaging of the disk into an image file
    cm_OuvrirImage = 1104,  // ours: an image file opened in drive A: (or the drive in use)
    cm_InfosImage = 1105,   // ours: what is read, its size and SHA-256
    cm_ImagesRecentes = 1106,   // ours: the submenu of the images opened last
    cm_ImageRecente1 = 1121,    // ours: its five items, 1121..1125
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
    cm_AllerSecteur = 1215,   // ours: any sector by its number
    cm_CopierHexa = 1216,     // ours: the current sector to the clipboard, in hexadecimal
    cm_CopierTexte = 1217,    // ours: the same as text, in the code page shown
    cm_ContenuSecteur = 1601,
    cm_CarteDisquette = 1602,      // ours: the map of every sector
    cm_FichiersEndommages = 1603,  // ours: the files unreadable sectors touch, per copy
    cm_OptionsGenerales = 1801,
    cm_OptionsDlgRecup = 1802,
    cm_OptionsContenu = 1803,
    cm_Aide = 1901,
    cm_APropos = 1999,
};

}  // namespace commands
}  // namespace base
