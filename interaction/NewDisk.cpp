#include "interaction/NewDisk.h"

#include <string>
#include <string_view>

#include "base/Program.h"
#include "base/Translate.h"
#include "disk/Identification.h"
#include "disk/SectorReader.h"

namespace interaction {
namespace {

std::string_view driveLetter(std::uint8_t drive) { return drive == 0 ? "A:" : "B:"; }

}  // namespace

bool NOUVELLE_DISQUETTE(tFenetrePrincipale& f, const AnalysisProcedure& analyse) {
    Interaction* const asker = f.controllerDialogue();
    if (asker == nullptr) return false;
    Interaction& ui = *asker;

    std::uint8_t status = disk::kStatusNoMedium;
    disk::Proposal proposal;
    for (;;) {
        if (f.Lecteur == 255) f.Lecteur = ui.chooseDrive();
        if (f.Lecteur == 255) return false;

        // Cancel is kept apart from the read status, so no status a backend returns can pass for it.
        const std::string prompt =
            base::format(base::tr("Veuillez insérer la disquette à analyser dans le lecteur %1"), {driveLetter(f.Lecteur)});
        status = disk::kStatusNoMedium;
        while (status == disk::kStatusNoMedium) {
            if (ui.messageBox(base::tr("C'est parti !"), prompt, Icon::Exclamation, Buttons::OkCancel) != id_Ok)
                return false;
            // The user may have put another disk in: nothing read from the last one may stand for it.
            if (f.Disque != nullptr) f.Disque->diskMayHaveChanged(f.Lecteur);
            f.readLog.clear();
            status = disk::LECTURE_SECTEUR(f);
        }
        // A source that cannot be opened at all (a folder, an empty file, no access), or a volume
        // the program does not analyse (FAT32, more sectors than its map), is never analysed:
        // the reason, then the drive is asked for again.
        std::string why = status == disk::kStatusControllerFailure && f.Disque ? f.Disque->whyUnusable(f.Lecteur) : "";
        if (why.empty()) {
            proposal = disk::proposeFormat(f, status);
            why = proposal.refusal;
        }
        if (why.empty()) break;
        (void)ui.messageBox(base::tr("Erreur"), why, Icon::Exclamation, Buttons::Ok);
        f.Lecteur = 255;
    }

    f.NumeroFormat = proposal.row;
    const disk::IdentificationMessage message = disk::identificationMessage(proposal.finding);
    (void)ui.messageBox(message.title, message.text, Icon::Information, Buttons::Ok);

    // A row the buffers cannot hold goes back to the user, who can correct it or cancel.
    for (;;) {
        if (!ui.chooseDiskType(f.NumeroFormat, f.Formats)) return false;
        const std::string_view refusal = disk::formatBeyondLimits(f.F(), f.diskSectors());
        if (refusal.empty()) break;
        (void)ui.messageBox(base::tr("Erreur"), refusal, Icon::Exclamation, Buttons::Ok);
    }

    const disk::tFormatDisquette& F = f.F();
    f.NbSecteurs = static_cast<std::uint16_t>(f.diskSectors());   // at most 9360: checked above
    f.ZoneFichiers = disk::fileAreaStart(F);
    f.DonneesRecherche.Texte.clear();
    f.DonneesRecherche.RespecterCasse = false;
    f.DonneesRecherche.Secteur1 = f.ZoneFichiers;
    f.DonneesRecherche.Secteur2 = static_cast<std::uint16_t>(f.NbSecteurs - 1u);

    {
        // The analysis reads where it likes; the boot sector as read goes back on show.
        disk::PositionGuard restore(f);
        if (analyse) analyse(f.volume(), f.findings());
    }
    return true;
}

std::string TITRE_FENETRE(const tFenetrePrincipale& f) {
    std::string label(disk::rowLabel(f.NumeroFormat));
    if (const auto tab = label.find('\t'); tab != std::string::npos) label[tab] = '/';
    std::string title = base::format(base::tr("%1 - %2 dans le lecteur %3"), {base::kProgramTitle, label, driveLetter(f.Lecteur)});
    if (title.size() > 255) {
        std::size_t end = 255;
        while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0u) == 0x80u) --end;   // whole UTF-8 characters
        title.resize(end);
    }
    return title;
}

}  // namespace interaction
