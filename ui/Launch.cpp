#include "ui/Launch.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include "base/Program.h"
#include "settings/Settings.h"
#include "ui/DriveTableSources.h"
#include "ui/MainWindow.h"
#include "ui/Resources.h"
#include "ui/StartupStyle.h"

namespace ui {

WindowArguments parseWindowArguments(const std::vector<std::string>& args) {
    WindowArguments r;
    std::vector<std::string> diskArgs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--settings") {
            if (i + 1 >= args.size()) {
                r.error = a + " demande un nom de fichier.";
                return r;
            }
            r.settingsPath = args[++i];
            continue;
        }
        if (a.rfind("--settings=", 0) == 0) {
            r.settingsPath = a.substr(11);
            continue;
        }
        diskArgs.push_back(a);
    }
    r.disk = disk::parseDiskArguments(diskArgs);
    r.error = r.disk.error;
    return r;
}

std::function<std::string(const interaction::tFenetrePrincipale&)> fillerReportNote(disk::DriveTable& drives) {
    return [&drives](const interaction::tFenetrePrincipale& f) {
        return drives.fillerLine(f.Lecteur, f.F()[disk::id_NbOctetsSecteur], f.NbSecteurs);
    };
}

int runWindow(const WindowArguments& args, const WindowHooks& hooks) {
    QApplication::setApplicationName(QString::fromUtf8(base::kProgramName.data(), static_cast<qsizetype>(base::kProgramName.size())));
    // The program speaks French: Qt's own dialogs (the file and colour choosers) follow.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QTranslator qtFrench;
    if (qtFrench.load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtFrench);
    QApplication::setWindowIcon(programIcon());
    // Pictures the first paint needs read as the PNGs they are, the others when first drawn.
    installStartupStyle();
    // The program ends when the main window closes, whatever else is open.
    QApplication::setQuitOnLastWindowClosed(false);

    disk::DriveTable drives(args.disk.a, args.disk.b);
    DriveTableSources sources(drives);

    MainWindowSetup setup;
    setup.disk = &drives;
    setup.sources = &sources;
    setup.drive = args.disk.drive;
    setup.optionsFile = args.settingsPath.empty() ? settings::defaultPath() : args.settingsPath;
    // A disk named on the command line that cannot be used (a mapfile that does not parse, a
    // file that cannot be read, an empty file, a folder) is reported with its reason; the drive
    // is then asked for, back on its own device.
    setup.checkDrive = [&drives](std::uint8_t drive) {
        return drives.validateOrRestoreDefault(drive).value_or(std::string());
    };
    setup.setFillerUnreadable = [&drives](bool on) { drives.setFillerUnreadable(on); };
    setup.reportNote = fillerReportNote(drives);

    MainWindow window(setup);
    QObject::connect(&window, &MainWindow::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    const std::unique_ptr<QObject> attached = hooks.attach ? hooks.attach(window) : nullptr;
    window.show();
    QTimer::singleShot(0, &window, [&window, &hooks] {
        if (window.SETUPWINDOW() && hooks.ready) hooks.ready(window);
    });
    return QApplication::exec();
}

}  // namespace ui
