// dravine [A:|B:|IMAGE] [--map FILE] [--settings FILE] [--version] [--help]
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interaction/Program.h"
#include "disk/DriveTable.h"
#include "settings/Settings.h"
#include "ui/DriveTableSources.h"
#include "ui/MainWindow.h"
#include "ui/Resources.h"
#include "ui/Screenshots.h"
#include "ui/StartupProbe.h"

namespace {

constexpr const char* kUsage =
    "Usage : dravine [A:|B:|IMAGE] [--map FICHIER] [--settings FICHIER] [--version] [--help]\n"
    "  A:, B:           le lecteur de disquettes à analyser (/dev/fd0, /dev/fd1)\n"
    "  IMAGE            une image de disquette, lue dans le lecteur A:\n"
    "  --map FICHIER    le fichier de correspondance de GNU ddrescue de l'image\n"
    "                   (par défaut IMAGE.map ou IMAGE.mapfile, s'il existe)\n"
    "  --settings FICHIER  le fichier d'options (par défaut ~/.config/dravine/DRAVINE.INI)\n"
    "  --screenshot DOSSIER  parcourt seul chaque fenêtre et en enregistre une image\n"
    "                   dans DOSSIER (sert à la documentation, sous xvfb-run)\n"
    "  --version        affiche la version\n"
    "  --help           affiche cette aide\n";

}  // namespace

int main(int argc, char** argv) {
    // Version and help need no display: answered before Qt starts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("dravine %.*s\n", static_cast<int>(interaction::kVersion.size()), interaction::kVersion.data());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }

    ui::installStartupProbe();   // only with DRAVINE_STARTUP_PROBE set: times the start-up
    // QApplication takes its own options (-platform, -style...) out of argv.
    QApplication app(argc, argv);
    std::vector<std::string> diskArgs;
    std::string settingsPath;
    std::string screenshotDir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--settings" || a == "--screenshot") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "dravine : %s demande un nom de fichier.\n%s", a.c_str(), kUsage);
                return 2;
            }
            (a == "--settings" ? settingsPath : screenshotDir) = argv[++i];
            continue;
        }
        if (a.rfind("--settings=", 0) == 0) {
            settingsPath = a.substr(11);
            continue;
        }
        diskArgs.push_back(a);
    }
    const disk::DiskArguments parsed = disk::parseDiskArguments(diskArgs);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "dravine : %s\n%s", parsed.error.c_str(), kUsage);
        return 2;
    }

    QApplication::setApplicationName(QString::fromUtf8(interaction::kProgramName.data(), static_cast<qsizetype>(interaction::kProgramName.size())));
    // The program speaks French: Qt's own dialogs (the file and colour choosers) follow.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QTranslator qtFrench;
    if (qtFrench.load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtFrench);
    QApplication::setWindowIcon(ui::programIcon());
    // The program ends when the main window closes, whatever else is open.
    QApplication::setQuitOnLastWindowClosed(false);

    disk::DriveTable drives(parsed.a, parsed.b);
    ui::DriveTableSources sources(drives);

    ui::MainWindowSetup setup;
    setup.disque = &drives;
    setup.sources = &sources;
    setup.lecteur = parsed.drive;
    setup.fichierOptions = settingsPath.empty() ? settings::defaultPath() : settingsPath;
    // A disk named on the command line that cannot be used (a mapfile that does not parse, a
    // file that cannot be read, an empty file, a folder) is reported with its reason; the drive
    // is then asked for, back on its own device.
    setup.verifierLecteur = [&drives](std::uint8_t drive) {
        return drives.validateOrRestoreDefault(drive).value_or(std::string());
    };
    setup.setFillerUnreadable = [&drives](bool on) { drives.setFillerUnreadable(on); };

    ui::MainWindow window(setup);
    QObject::connect(&window, &ui::MainWindow::fermee, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    std::unique_ptr<ui::ScreenshotTour> tour;
    if (!screenshotDir.empty()) tour = std::make_unique<ui::ScreenshotTour>(window, QString::fromStdString(screenshotDir));
    window.show();
    QTimer::singleShot(0, &window, [&window, &tour] {
        if (window.SETUPWINDOW() && tour) tour->start();
    });
    return app.exec();
}
