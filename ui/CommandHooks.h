#pragma once
// The commands whose dialogs live in their own files: the three option dialogs and the text
// search. Each runs modally over the main window and edits the main window's state.

namespace ui {

class MainWindow;

// 1801: general options (10019). The window's SAUVEGARDE_DISPOSITION stores the rectangles
// before a save.
void dialogueOptionsGenerales(MainWindow& w);
// 1802: recovery colours (10020); returns true on OK, and the window then applies them.
bool dialogueOptionsRecuperation(MainWindow& w);
// 1803: content window options (10018); returns true on OK, and the window then applies them.
bool dialogueOptionsContenu(MainWindow& w);
// 1111: text search (10022), and 1112: the same search from the next sector.
void rechercheTexte(MainWindow& w);
void rechercheSuivante(MainWindow& w);

}  // namespace ui
