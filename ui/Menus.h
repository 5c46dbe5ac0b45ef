#pragma once
// The menus and the accelerator table, as data: the main menu (10002), the content window's
// floating menu (10004) and the twelve keys (10003).

#include <QKeySequence>
#include <QString>
#include <cstdint>
#include <vector>

namespace ui {

struct MenuEntry {
    std::uint16_t command = 0;   // 0: a separator
    QString text;
};

struct MenuPopup {
    QString title;
    std::vector<MenuEntry> entries;
};

// The popups of the main menu in the current language, in menu bar order; the last one ("A&ide") stands at the right end.
[[nodiscard]] std::vector<MenuPopup> mainMenu();
// The "&Secteurs" popup, shared with the floating menu.
[[nodiscard]] std::vector<MenuEntry> sectorEntries();

struct Accelerator {
    QKeySequence key;
    std::uint16_t command;
};
// Home 1201, Alt+F3 1111, F3 1112, End 1206, Up 1207, Down 1208, PageUp 1209, PageDown 1210,
// Ctrl+PageUp 1211, Ctrl+PageDown 1212, F4 1101, F6 1102; and F1 for the guide its menu item names,
// Ctrl+O for "Ouvrir une image...", Ctrl+G for "Aller au secteur...".
[[nodiscard]] const std::vector<Accelerator>& accelerateurs();

}  // namespace ui
