// dravine-screenshots DOSSIER [A:|B:|IMAGE] [--map FICHIER] [--settings FICHIER]
// Starts the window as dravine does, then the screenshot tour saves a picture of every window
// into DOSSIER and quits. Meant for xvfb-run: nothing needs answering.
#include <QApplication>
#include <QString>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ui/Launch.h"
#include "ui/tools/Screenshots.h"

namespace {

constexpr const char* kUsage =
    "Usage : dravine-screenshots DOSSIER [A:|B:|IMAGE] [--map FICHIER] [--settings FICHIER]\n"
    "  DOSSIER          où enregistrer une image de chaque fenêtre\n"
    "  le reste         comme pour dravine\n";

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2 || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const ui::WindowArguments parsed = ui::parseWindowArguments(std::vector<std::string>(argv + 2, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "dravine-screenshots : %s\n%s", parsed.error.c_str(), kUsage);
        return 2;
    }
    ui::ScreenshotTour* tour = nullptr;
    ui::WindowHooks hooks;
    // Made before the window shows, so that the dialogs of its setup are pictured too.
    hooks.attach = [&tour, &folder](ui::MainWindow& window) -> std::unique_ptr<QObject> {
        auto made = std::make_unique<ui::ScreenshotTour>(window, folder);
        tour = made.get();
        return made;
    };
    hooks.ready = [&tour](ui::MainWindow&) { tour->start(); };
    return ui::runWindow(parsed, hooks);
}
