// The boot sector and the identification of a new disk: the parameter block turned into a
// format row, the match, the plausibility judgement, then the whole new-disk procedure with a
// silent user: insert prompt (the drive says "no disk" a few times first), message, disk type
// dialog (confirmed on the row it opens on or on another one, cancelled if it must open again),
// size, file area, analysis, and the boot sector back on show.
//
// Input layout:
//   byte 0   bits 0-1: reads that answer "no disk" first; bits 2-3: OK answers to the insert
//            prompt before Cancel; bits 4-5: the disk type dialog keeps its row (0), takes row 10
//            (1), the custom row (2) or row byte 1 mod 13 (3); bit 6: the boot sector is unreadable;
//            bit 7: the disk tells its size, so a boot sector that says nothing falls back on it
//   byte 1   the row for bits 4-5 = 3
//   then     the image (the disk is as long as it is)

#include <cstddef>
#include <cstdint>

#include "analysis/Driver.h"
#include "interaction/NewDisk.h"
#include "disk/Identification.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace fuzzsupport;

// The identification functions alone, on the first bytes of the image.
void checkIdentification(std::span<const std::uint8_t> boot) {
    disk::tTabFormats formats = disk::initialFormats();
    const disk::Identification id = disk::identifierSecteurAmorcage(boot, formats);
    check(id.row <= disk::kCustomRow, "row out of the table");
    check(id.row != 7 && id.row != 8, "a row equal to an earlier one was found");
    if (id.row < disk::kCustomRow) {
        check(formats[id.row] == formats[disk::kCustomRow], "matched row differs from the boot sector");
        check(id.finding == disk::Finding::Standard, "matched row not reported as standard");
    } else {
        check(id.finding == (disk::absurdValues(formats[disk::kCustomRow]) ? disk::Finding::Absurd
                                                                                   : disk::Finding::Plausible),
              "finding does not follow the plausibility rules");
    }
    // Bytes a short boot sector lacks count as zeros.
    std::uint8_t padded[64] = {};
    std::copy_n(boot.begin(), std::min<std::size_t>(boot.size(), sizeof padded), padded);
    check(disk::rowFromBootSector(boot) == disk::rowFromBootSector(padded),
          "a short boot sector reads differently from its zero-padded copy");
    const auto message = disk::identificationMessage(id.finding);
    check(!message.title.empty() && validUtf8(message.text), "bad identification message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::uint8_t control = in.byte();
    const std::uint8_t rowPick = in.byte();
    const auto image = in.rest();
    checkIdentification(image.first(std::min<std::size_t>(image.size(), 1024)));

    MemoryDisk disk;
    disk.serve(image, image.size());
    const int noMedium = control & 3;
    disk.noMediumLeft = noMedium;
    if ((control & 0x40u) != 0) disk.failing.set(0);
    disk.sizeKnown = (control & 0x80u) != 0;

    SilentInteraction ui;
    const int oks = (control >> 2) & 3;
    ui.okLeft = oks;
    switch ((control >> 4) & 3) {
    case 1: ui.diskTypeRow = 10; break;
    case 2: ui.diskTypeRow = disk::kCustomRow; break;
    case 3: ui.diskTypeRow = static_cast<std::uint8_t>(rowPick % disk::kFormatCount); break;
    default: break;
    }

    interaction::tFenetrePrincipale f;
    prepareState(f, disk, ui);
    f.Lecteur = 255;   // the drive dialog answers A:

    // The boot sector as the procedure reads it: row 10's 512 bytes over a buffer of 0xFF.
    interaction::tTab1024 boot;
    boot.fill(0xFF);
    std::uint8_t bootStatus = disk::kStatusOk;
    {
        MemoryDisk probe;
        probe.serve(image, image.size());
        probe.failing = disk.failing;
        bootStatus = probe.deliver(0, std::span<std::uint8_t>(boot.data(), 512));
    }

    // Whether the volume is one the procedure refuses (FAT32, more sectors than the map): the
    // reason, then the drive again, until the insert prompt is cancelled.
    bool refused = false;
    if (bootStatus == disk::kStatusOk) {
        MemoryDisk probe;
        probe.serve(image, image.size());
        probe.sizeKnown = disk.sizeKnown;
        interaction::tFenetrePrincipale p;
        p.Disque = &probe;
        p.Lecteur = 0;
        p.ContenuSecteur = boot;
        refused = !disk::proposeFormat(p, disk::kStatusOk).refusal.empty();
    }

    const bool ready = interaction::NOUVELLE_DISQUETTE(f, &analysis::ANALYSE_DISQUETTE);
    check(ui.busy == 0, "wait cursor left on");
    if (oks <= noMedium || refused) {
        check(!ready, "a refused volume was taken");
        check(ui.diskTypeAsked == 0 || !refused, "a refused volume reached the disk type dialog");
        check(refused || ui.okCancelAsked == oks + 1, "insert prompt not shown until Cancel");
        return 0;
    }
    check(ui.okCancelAsked == noMedium + 1, "insert prompt shown a wrong number of times");
    check(ui.diskTypeAsked >= 1, "disk type dialog not shown");

    disk::tTabFormats formats = disk::initialFormats();
    const std::uint8_t openOn = bootStatus == disk::kStatusOk
                                    ? disk::identifierSecteurAmorcage(std::span(boot.data(), 512), formats).row
                                    : std::uint8_t{10};
    check(ui.diskTypeOpenedOn == openOn, "disk type dialog opened on the wrong row");
    if (!ready) {
        check(ui.diskTypeAsked == 2, "procedure gave up without a cancelled dialog");
        return 0;
    }

    check(disk::formatBeyondLimits(f.F(), f.diskSectors()).empty(), "a refused format was taken");
    check(f.NbSecteurs == f.diskSectors() && f.ZoneFichiers == disk::fileAreaStart(f.F()), "wrong disk size");
    check(f.DonneesRecherche.Secteur1 == f.ZoneFichiers && f.DonneesRecherche.Secteur2 == f.NbSecteurs - 1,
          "wrong search range");
    check(f.SecteurLogique == 0 && f.Face == 0 && f.Piste == 0 && f.Secteur == 1, "boot sector not current again");
    check(f.ContenuSecteur == boot, "boot sector bytes not back on show");
    const std::string title = interaction::TITRE_FENETRE(f);
    check(title.size() <= 255 && validUtf8(title), "bad window title");
    checkAnalysis(f);
    return 0;
}
