#pragma once
// The window's start as main() makes it, shared with the tools that drive the real window (the
// screenshot tour): the command line once Qt has taken its own options out of it, then the
// application's settings, the drive table and the main window, run until the window closes.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Translate.h"
#include "disk/DriveTable.h"
#include "interaction/MainState.h"

namespace ui {

class MainWindow;

struct WindowArguments {
    disk::DiskArguments disk;
    std::string settingsPath;   // empty: the default file
    std::optional<std::string> language;   // --lang fr|en; none: the settings file's, else the locale's
    std::string error;          // in the language set, without the program's name: the command line cannot be used
};

// args without the program's name: --settings FILE (or --settings=FILE), --lang fr|en, the rest for the
// drive table.
[[nodiscard]] WindowArguments parseWindowArguments(const std::vector<std::string>& args);

// The language of the messages given before the settings file is read (the help, the command
// line's errors): --lang's when args hold a valid one, else the locale's.
[[nodiscard]] base::Language earlyLanguage(const std::vector<std::string>& args);

struct WindowHooks {
    // Called before the window shows; what it returns is destroyed before the window is.
    std::function<std::unique_ptr<QObject>(MainWindow&)> attach;
    // Called once the window's setup has opened a disk.
    std::function<void(MainWindow&)> ready;
};

// Needs the QApplication made; returns its exec() code.
// The report's note on the flux tools' filler of the drive's raw image, as dravine-cli report
// prints it.
[[nodiscard]] std::function<std::string(const interaction::tFenetrePrincipale&)> fillerReportNote(disk::DriveTable& drives);

int runWindow(const WindowArguments& args, const WindowHooks& hooks = {});

}  // namespace ui
