// dravine [A:|B:|IMAGE] [--map FILE] [--settings FILE] [--lang fr|en] [--version] [--help]
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/Program.h"
#include "base/Translate.h"
#include "ui/Launch.h"
#include "ui/StartupProbe.h"

namespace {

// In the language of --lang or of the locale: the settings file is read only once Qt has started.
std::string usage() {
    using base::tr;
    std::string u;
    const auto line = [&u](std::string_view indent, const char* text) { u.append(indent).append(text).append(1, '\n'); };
    line("", tr("Usage : dravine [A:|B:|IMAGE] [--map FICHIER] [--settings FICHIER] [--lang fr|en] [--version] [--help]"));
    line("  ", tr("A:, B:           le lecteur de disquettes à analyser (/dev/fd0, /dev/fd1)"));
    line("  ", tr("IMAGE            une image de disquette, lue dans le lecteur A:"));
    line("  ", tr("--map FICHIER    le fichier de correspondance de GNU ddrescue de l'image"));
    line("                   ", tr("(par défaut IMAGE.map ou IMAGE.mapfile, s'il existe)"));
    line("  ", tr("--settings FICHIER  le fichier d'options (par défaut ~/.config/dravine/DRAVINE.INI)"));
    line("  ", tr("--lang fr|en     la langue des textes (par défaut celle des options, sinon celle de la locale)"));
    line("  ", tr("--version        affiche la version"));
    line("  ", tr("--help           affiche cette aide"));
    return u;
}

}  // namespace

int main(int argc, char** argv) {
    (void)base::useLanguage(ui::earlyLanguage(std::vector<std::string>(argv + 1, argv + argc)));
    // Version and help need no display: answered before Qt starts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("dravine %.*s\n", static_cast<int>(base::kVersion.size()), base::kVersion.data());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage().c_str(), stdout);
            return 0;
        }
    }

    ui::installStartupProbe();   // only with DRAVINE_STARTUP_PROBE set: times the start-up
    // QApplication takes its own options (-platform, -style...) out of argv.
    QApplication app(argc, argv);
    const ui::WindowArguments parsed = ui::parseWindowArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s\n%s", base::format(base::tr("%1 : %2"), {"dravine", parsed.error}).c_str(), usage().c_str());
        return 2;
    }
    return ui::runWindow(parsed);
}
