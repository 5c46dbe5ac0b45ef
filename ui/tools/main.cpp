// dravine-screenshots DOSSIER [A:|B:|IMAGE] [--map FICHIER] [--settings FICHIER] [--lang fr|en]
// Starts the window as dravine does, then the screenshot tour saves a picture of every window
// into DOSSIER and quits. Meant for xvfb-run: nothing needs answering.
#include <QApplication>
#include <QString>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/Translate.h"
#include "ui/Launch.h"
#include "ui/tools/Screenshots.h"

namespace {

std::string usage() {
    using base::tr;
    return std::string(tr("Usage : dravine-screenshots DOSSIER [A:|B:|IMAGE] [--map FICHIER] [--settings FICHIER] [--lang fr|en]")) +
           "\n  " + tr("DOSSIER          où enregistrer une image de chaque fenêtre") + "\n  " +
           tr("le reste         comme pour dravine") + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    (void)base::useLanguage(ui::earlyLanguage(std::vector<std::string>(argv + 1, argv + argc)));
    if (argc < 2 || argv[1][0] == '-') {
        std::fputs(usage().c_str(), stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const ui::WindowArguments parsed = ui::parseWindowArguments(std::vector<std::string>(argv + 2, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s\n%s", base::format(base::tr("%1 : %2"), {"dravine-screenshots", parsed.error}).c_str(), usage().c_str());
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
