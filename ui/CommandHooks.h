#pragma once
// The commands whose dialogs live in their own files: the three option dialogs and the text
// search, and the writing of the settings file. Each runs modally over the main window and
// edits the main window's state.

#include <string>

namespace ui {

class MainWindow;

// 1801: general options (10019). Its button 104 writes the settings file (saveOptions).
void generalOptionsDialog(MainWindow& w);
// 1802: recovery colours (10020); returns true on OK, and the window then applies them.
bool recoveryOptionsDialog(MainWindow& w);
// 1803: content window options (10018); returns true on OK, and the window then applies them.
bool contentOptionsDialog(MainWindow& w);
// 1111: the search dialog (10022), then the scan from the start of its range.
void searchText(MainWindow& w);
// 1112: the same search again from the sector after the last match; with no text searched yet,
// the search dialog.
void searchNext(MainWindow& w);

// Every option into the settings file, after the open windows stored their rectangles. Returns
// an empty text, or why the file could not be written (French); the old file is then as it was.
[[nodiscard]] std::string saveOptions(MainWindow& w);
// At shutdown, what the two saving choices ask for: every option ("Auto"), or the window
// layout alone ("Disposition"); nothing when neither is set. A failure is shown to the user.
void saveOnQuit(MainWindow& w);

}  // namespace ui
