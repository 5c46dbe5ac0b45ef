#include "disk/Identification.h"

#include <algorithm>
#include <string_view>

#include "analysis/Driver.h"
#include "disk/SectorReader.h"
#include "interaction/MainState.h"

namespace disk {
namespace {

using interaction::Buttons;
using interaction::Icon;

std::uint16_t byteAt(std::span<const std::uint8_t> b, std::size_t at) { return at < b.size() ? b[at] : 0; }
std::uint16_t wordAt(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(byteAt(b, at) | (byteAt(b, at + 1) << 8));
}

AnalysisProcedure g_analysis = &analysis::ANALYSE_DISQUETTE;

std::string_view driveLetter(std::uint8_t lecteur) { return lecteur == 0 ? "A:" : "B:"; }

}  // namespace

tFormatDisquette ligneDepuisSecteurAmorcage(std::span<const std::uint8_t> boot) {
    tFormatDisquette b;
    b[id_NbOctetsSecteur] = wordAt(boot, kOffBytesPerSector);
    b[id_NbSecteursCluster] = byteAt(boot, kOffSectorsPerCluster);
    b[id_NbSecteursReserves] = wordAt(boot, kOffReservedSectors);
    b[id_NbFATs] = byteAt(boot, kOffFatCount);
    b[id_Media] = byteAt(boot, kOffMedia);
    b[id_NbSecteursFAT] = wordAt(boot, kOffSectorsPerFat);
    b[id_NbSecteursPiste] = wordAt(boot, kOffSectorsPerTrack);
    b[id_NbFaces] = wordAt(boot, kOffHeads);
    b[id_NbSecteursCaches] = wordAt(boot, kOffHiddenSectors);

    // A zero divisor leaves 0: a row with 0 tracks, or with a sector size that is neither 512
    // nor 1024, is judged absurd unless it happens to match a standard row (none has 0 there).
    const std::uint16_t perTrack = u16(static_cast<unsigned long>(b[id_NbSecteursPiste]) * b[id_NbFaces]);
    const std::uint16_t total = wordAt(boot, kOffTotalSectors);
    b[id_NbPistesFace] = perTrack == 0 ? 0 : static_cast<std::uint16_t>(total / perTrack);

    const std::uint16_t rootBytes = u16(static_cast<unsigned long>(wordAt(boot, kOffRootEntries)) * 32u);
    const std::uint16_t size = b[id_NbOctetsSecteur];
    b[id_NbSecteursRacine] =
        size == 0 ? 0 : static_cast<std::uint16_t>(rootBytes / size + (rootBytes % size != 0 ? 1 : 0));
    return b;
}

std::uint8_t rechercheFormat(const tTabFormats& formats) {
    for (std::uint8_t i = 0; i < kLigneSpeciale; ++i)
        if (formats[i] == formats[kLigneSpeciale]) return i;
    return kLigneSpeciale;
}

bool donneesAbsurdes(const tFormatDisquette& b) {
    const unsigned faces = b[id_NbFaces] & 0xFFu;
    const unsigned tracks = b[id_NbPistesFace] & 0xFFu;
    return (faces != 1 && faces != 2) || (tracks != 40 && tracks != 80) || b[id_NbSecteursReserves] > 1 ||
           (b[id_NbOctetsSecteur] != 512 && b[id_NbOctetsSecteur] != 1024) || b[id_NbSecteursCluster] > 2 ||
           b[id_NbFATs] > 2;
}

IdentificationMessage identificationMessage(Finding finding) {
    switch (finding) {
    case Finding::Unreadable:
        return {"C'est mal parti !",
                "Il est impossible de lire le secteur d'amorçage de la disquette.\n\n\r"
                "Dans le dialogue qui va suivre, veuillez choisir le type de disquette."};
    case Finding::Absurd:
        return {"C'est mal parti !",
                "Les données lues dans le secteur d'amorçage semblent absurdes.\n\n\r"
                "Dans le dialogue qui va suivre, veuillez choisir le type de disquette."
                "\n\rLes données recueillies y sont tout-de-même indiquées."};
    case Finding::Plausible:
        return {"C'est plutôt mal parti !",
                "Les données lues dans le secteur d'amorçage semblent cohérentes "
                "mais ne correspondent pas à 100 % avec un format \"officiel\".\n\n\r"
                "Dans le dialogue qui va suivre, vous pouvez soit conserver les données "
                "détectées, soit choisir un des formats de la liste."};
    case Finding::Standard:
        break;
    }
    return {"C'est plutôt bien parti !", "Dans le dialogue qui va suivre, veuillez vérifier le format détecté."};
}

Identification identifierSecteurAmorcage(std::span<const std::uint8_t> boot, tTabFormats& formats) {
    formats[kLigneSpeciale] = ligneDepuisSecteurAmorcage(boot);
    Identification id;
    id.numeroFormat = rechercheFormat(formats);
    if (id.numeroFormat == kLigneSpeciale)
        id.finding = donneesAbsurdes(formats[kLigneSpeciale]) ? Finding::Absurd : Finding::Plausible;
    return id;
}

bool NOUVELLE_DISQUETTE(interaction::tFenetrePrincipale& f) {
    if (f.Dialogue == nullptr) return false;
    interaction::Interaction& ui = *f.Dialogue;

    if (f.Lecteur == 255) f.Lecteur = ui.chooseDrive();
    if (f.Lecteur == 255) return false;

    // Cancel is kept apart from the read status, so no status a backend returns can pass for it.
    const std::string prompt =
        std::string("Veuillez insérer la disquette à analyser dans le lecteur ") + std::string(driveLetter(f.Lecteur));
    std::uint8_t status = kStatusNoMedium;
    while (status == kStatusNoMedium) {
        if (ui.messageBox("C'est parti !", prompt, Icon::Exclamation, Buttons::OkCancel) != interaction::id_Ok)
            return false;
        // The user may have put another disk in: nothing read from the last one may stand for it.
        if (f.Disque != nullptr) f.Disque->diskMayHaveChanged(f.Lecteur);
        f.readLog.clear();
        status = LECTURE_SECTEUR(f);
    }

    Finding finding = Finding::Unreadable;
    if (status == kStatusOk) {
        const std::size_t size = std::min<std::size_t>(f.F()[id_NbOctetsSecteur], f.ContenuSecteur.size());
        const Identification id =
            identifierSecteurAmorcage(std::span<const std::uint8_t>(f.ContenuSecteur.data(), size), f.Formats);
        f.NumeroFormat = id.numeroFormat;
        finding = id.finding;
    }
    const IdentificationMessage message = identificationMessage(finding);
    (void)ui.messageBox(message.title, message.text, Icon::Information, Buttons::Ok);

    // A row the buffers cannot hold goes back to the user, who can correct it or cancel.
    for (;;) {
        if (!ui.chooseDiskType(f.NumeroFormat, f.Formats)) return false;
        const std::string_view refusal = formatHorsLimites(f.F());
        if (refusal.empty()) break;
        (void)ui.messageBox("Erreur", refusal, Icon::Exclamation, Buttons::Ok);
    }

    const tFormatDisquette& F = f.F();
    f.NbSecteurs = nbSecteurs(F);
    f.ZoneFichiers = zoneFichiers(F);
    f.DonneesRecherche.Texte.clear();
    f.DonneesRecherche.RespecterCasse = false;
    f.DonneesRecherche.Secteur1 = f.ZoneFichiers;
    f.DonneesRecherche.Secteur2 = static_cast<std::uint16_t>(f.NbSecteurs - 1u);

    {
        // The analysis reads where it likes; the boot sector as read goes back on show.
        interaction::PositionGardee restore(f);
        g_analysis(f);
    }
    return true;
}

std::string TITRE_FENETRE(const interaction::tFenetrePrincipale& f) {
    std::string title = "Dravine 2.00 - ";
    title += libelleFormat(f.NumeroFormat);
    if (const auto tab = title.find('\t'); tab != std::string::npos) title.replace(tab, 1, "/");
    title += " dans le lecteur ";
    title += driveLetter(f.Lecteur);
    if (title.size() > 255) {
        std::size_t end = 255;
        while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0u) == 0x80u) --end;   // whole UTF-8 characters
        title.resize(end);
    }
    return title;
}

AnalysisProcedure setAnalysisProcedure(AnalysisProcedure procedure) {
    const AnalysisProcedure previous = g_analysis;
    g_analysis = procedure != nullptr ? procedure : &analysis::ANALYSE_DISQUETTE;
    return previous;
}

}  // namespace disk
