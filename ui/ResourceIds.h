#pragma once
// Command numbers of the menus and keys, and the resource numbers of the windows. A QAction
// carries its command in data(); the window that has the focus gets it first (CommandRouting.h).

#include <cstdint>

#include "base/Commands.h"

namespace ui {

// The command numbers are the core's; the window layer uses them unqualified.
using namespace base::commands;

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
