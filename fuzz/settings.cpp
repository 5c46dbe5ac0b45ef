// The settings file reader: the private-profile parser on any bytes, then the options read from
// those bytes as a file, saved, and read again. The parser must give back the bytes it was given,
// a key set must read back as set, the options read must lie in their ranges, and a save must
// read back as the very options that were saved, whatever else the file held.
//
// Input: the file's bytes. The files live in /dev/shm when it exists, so that the save's flushes
// cost nothing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "interaction/MainState.h"
#include "settings/ProfileFile.h"
#include "settings/Settings.h"

namespace {

using namespace fuzzsupport;

const std::string& folder() { return scratchFolder(); }

void writeFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot write the settings file");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) fail("cannot write the settings file");
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

bool sameOptions(const interaction::tFenetrePrincipale& a, const interaction::tFenetrePrincipale& b) {
    return a.NbEssais == b.NbEssais && a.EnregistrerDisposition == b.EnregistrerDisposition &&
           a.EnregistrerOptions == b.EnregistrerOptions && a.CoordFenetrePrincipale == b.CoordFenetrePrincipale &&
           a.CoordFenetreContenu == b.CoordFenetreContenu && a.CoordDlgRecuperation == b.CoordDlgRecuperation &&
           a.OptionsContenu == b.OptionsContenu && a.OptionsDlgRecup == b.OptionsDlgRecup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    settings::ProfileFile file;
    file.parse(bytes);
    check(file.text() == bytes, "the parser does not give back the bytes it read");
    file.set("Options", "Essais", "7");
    file.set("Nouvelle section", "Cle", std::string_view(" valeur\r\navec\0fin", 17));
    check(file.get("options", "ESSAIS") == "7", "a key set does not read back");
    check(file.get("Nouvelle section", "Cle") == "valeur  avec fin", "a new section's key does not read back");

    const std::string path = folder() + "/DRAVINE.INI";
    writeFile(path, bytes);
    interaction::tFenetrePrincipale first;
    settings::CHARGEMENT_OPTIONS(first, path);
    check(first.NbEssais >= settings::kAttemptsMin && first.NbEssais <= settings::kAttemptsMax, "retry count out of range");
    check(first.OptionsContenu.TailleFonte >= settings::kFontSizeMin &&
              first.OptionsContenu.TailleFonte <= settings::kFontSizeMax,
          "font size out of range");
    const auto& face = first.OptionsContenu.Fonte.lfFaceName;
    check(face[0] != '\0' && face.back() == '\0', "face name empty or not terminated");
    check(validUtf8(std::string_view(face.data())) || !validUtf8(bytes), "face name cut inside a character");

    const std::string error = settings::SAUVEGARDE_OPTIONS(first, path);
    if (!error.empty()) {
        // Only a file the reader could not take is kept from being replaced.
        check(size > settings::ProfileFile::kMaxFileSize, "a readable settings file could not be saved");
        return 0;
    }
    interaction::tFenetrePrincipale second;
    settings::CHARGEMENT_OPTIONS(second, path);
    // A line break cannot live inside a value: the writer turns a carriage return into a space.
    for (char& c : first.OptionsContenu.Fonte.lfFaceName)
        if (c == '\r') c = ' ';
    check(sameOptions(first, second), "saved options do not read back the same");
    return 0;
}
