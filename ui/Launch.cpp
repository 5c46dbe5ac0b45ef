/*
 * Turns the command line into settings and runs the main window until it closes.
 * parseWindowArguments() takes out the settings file and the language and leaves the other
 * arguments to the disk parser; earlyLanguage() looks for the language alone. runWindow() sets the
 * language, icon and style, builds the drive table and its sources, and hands them to MainWindow
 * through MainWindowSetup. The disk is opened from the event loop, by a zero timer that calls
 * SETUPWINDOW().
 */
#include "ui/Launch.h"

#include <QApplication>
#include <QTimer>

#include "base/Program.h"
#include "base/Translate.h"
#include "settings/Settings.h"
#include "ui/CatalogTranslator.h"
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
                r.error = base::format(base::tr("%1 demande un nom de fichier."), {a});
                return r;
            }
            r.settingsPath = args[++i];
            continue;
        }
        if (a.rfind("--settings=", 0) == 0) {
            // The prefix "--settings=" is 11 characters long and the rest is the path, so
            // "--settings=a.ini" gives "a.ini".
            r.settingsPath = a.substr(11);
            continue;
        }
        if (a == "--lang" || a.rfind("--lang=", 0) == 0) {
            const bool joined = a != "--lang";
            if (!joined && i + 1 >= args.size()) {
                r.error = base::tr("--lang demande fr ou en.");
                return r;
            }
            // The joined form drops the 7 characters of "--lang="; the separate form takes the
            // next argument and moves i past it, so that it does not reach the disk arguments.
            const std::string value = joined ? a.substr(7) : args[++i];
            if (!base::languageNamed(value)) {
                r.error = base::format(base::tr("--lang demande fr ou en, pas %1."), {value});
                return r;
            }
            r.language = value;
            continue;
        }
        diskArgs.push_back(a);
    }
    r.disk = disk::parseDiskArguments(diskArgs);
    r.error = r.disk.error;
    return r;
}

// A missing or unknown value is passed over in silence here, since parseWindowArguments() is what
// reports it.
base::Language earlyLanguage(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") break;
        std::optional<base::Language> l;
        if (a == "--lang" && i + 1 < args.size()) l = base::languageNamed(args[i + 1]);
        if (a.rfind("--lang=", 0) == 0) l = base::languageNamed(std::string_view(a).substr(7));
        if (l) return *l;
    }
    return base::environmentLanguage();
}

std::function<std::string(const interaction::tFenetrePrincipale&)> fillerReportNote(disk::DriveTable& drives) {
    // drives is captured by reference and must outlive the returned function.
    return [&drives](const interaction::tFenetrePrincipale& f) {
        return drives.fillerLine(f.Lecteur, f.F()[disk::id_NbOctetsSecteur], f.NbSecteurs);
    };
}

int runWindow(const WindowArguments& args, const WindowHooks& hooks) {
    QApplication::setApplicationName(QString::fromUtf8(base::kProgramName.data(), static_cast<qsizetype>(base::kProgramName.size())));
    const std::string optionsFile = args.settingsPath.empty() ? settings::defaultPath() : args.settingsPath;
    setUpLanguage(args.language, optionsFile);
    QApplication::setWindowIcon(programIcon());
    // Pictures the first paint needs read as the PNGs they are, the others when first drawn.
    installStartupStyle();
    // The program ends when the main window closes, whatever else is open.
    QApplication::setQuitOnLastWindowClosed(false);

    // The table and its sources are declared before the window, which is given pointers to both,
    // so that they are destroyed after it.
    disk::DriveTable drives(args.disk.a, args.disk.b);
    DriveTableSources sources(drives);

    MainWindowSetup setup;
    setup.disk = &drives;
    setup.sources = &sources;
    setup.drive = args.disk.drive;
    setup.optionsFile = optionsFile;
    // A disk named on the command line that cannot be used (a mapfile that does not parse, a
    // file that cannot be read, an empty file, a folder) is reported with its reason; the drive
    // is then asked for, back on its own device.
    setup.checkDrive = [&drives](std::uint8_t drive) {
        return drives.validateOrRestoreDefault(drive).value_or(std::string());
    };
    setup.setFillerUnreadable = [&drives](bool on) { drives.setFillerUnreadable(on); };
    setup.reportNote = fillerReportNote(drives);

    MainWindow window(setup);
    // Queued, so quit() runs from the event loop after the window's closeEvent() has finished.
    QObject::connect(&window, &MainWindow::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    const std::unique_ptr<QObject> attached = hooks.attach ? hooks.attach(window) : nullptr;
    window.show();
    // hooks can be captured by reference because exec() below keeps this call from returning. When
    // the setup fails the window has asked for its own close, and ready is not called.
    QTimer::singleShot(0, &window, [&window, &hooks] {
        if (window.SETUPWINDOW() && hooks.ready) hooks.ready(window);
    });
    return QApplication::exec();
}

}  // namespace ui
