// dravine [A:|B:|IMAGE] [--map FILE] [--settings FILE] [--lang fr|en] [--version] [--help]
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/Program.h"
#include "ui/Launch.h"
#include "ui/StartupProbe.h"

namespace {

constexpr const char* kUsage =
    "Usage : dravine [A:|B:|IMAGE] [--map FICHIER] [--settings FICHIER] [--lang fr|en] [--version] [--help]\n"
    "  A:, B:           le lecteur de disquettes à analyser (/dev/fd0, /dev/fd1)\n"
    "  IMAGE            une image de disquette, lue dans le lecteur A:\n"
    "  --map FICHIER    le fichier de correspondance de GNU ddrescue de l'image\n"
    "                   (par défaut IMAGE.map ou IMAGE.mapfile, s'il existe)\n"
    "  --settings FICHIER  le fichier d'options (par défaut ~/.config/dravine/DRAVINE.INI)\n"
    "  --lang fr|en     la langue des textes (par défaut celle des options, sinon celle de la locale)\n"
    "  --version        affiche la version\n"
    "  --help           affiche cette aide\n";

}  // namespace

int main(int argc, char** argv) {
    // Version and help need no display: answered before Qt starts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("dravine %.*s\n", static_cast<int>(base::kVersion.size()), base::kVersion.data());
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
    const ui::WindowArguments parsed = ui::parseWindowArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "dravine : %s\n%s", parsed.error.c_str(), kUsage);
        return 2;
    }
    return ui::runWindow(parsed);
}
