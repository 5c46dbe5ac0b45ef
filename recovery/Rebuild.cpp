/*
 * Copies listed logical sectors from the disk being read into a new file, and holds the dialogs
 * that lead there. IDRECUPERER and rebuildEmptyFile both settle a path with the user, then pass
 * through writeAndShow to writeSectors, which does the reading and writing; resultText turns the
 * error code it leaves into the sentence shown. List items carry both a sector and the list it
 * came from, so proposedFileName and fileOfList can look the sector up in the right copy's map.
 * The volume's sector buffer and position are shared with the rest of the program, hence the guard
 * held during the copy.
 */
#include "recovery/Rebuild.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "analysis/Copies.h"
#include "analysis/Findings.h"
#include "analysis/Tree.h"
#include "analysis/Volume.h"
#include "disk/Bytes.h"
#include "disk/CodePages.h"
#include "disk/SectorReader.h"
#include "recovery/SectorList.h"
#include "recovery/TreeRecovery.h"
#include "base/Translate.h"

namespace recovery {
namespace {

using analysis::er_Aucune;
using analysis::er_CreationFichier;
using analysis::er_EcritureFichier;
using analysis::er_FermetureFichier;
using analysis::er_LectureSecteur;
using base::Buttons;
using base::Icon;

// The directory entry's bytes are code page 850 and may be damaged: a proposed name must be valid
// UTF-8 and must not lead the save dialog into another folder.
std::string safeFileName(const analysis::tDonneesFichier& d) {
    // Nom is read up to its first zero byte or its full length, so an entry without a terminator
    // is still bounded. The tests are made on the raw byte, before conversion: 0x82 becomes the
    // two UTF-8 bytes of é, while 0x2F becomes '_'.
    std::string out;
    for (const char c : d.Nom) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0) break;
        if (b < 0x20 || b == 0x7F || b == '/' || b == '\\') out += '_';
        else disk::appendUtf8(out, disk::kCp850[b]);
    }
    // These two names mean folders to the system; the length is kept, so ".." becomes "__".
    if (out == "." || out == "..") out.assign(out.size(), '_');
    return out;
}

// HOME unset or empty falls back to the current folder, and an empty string comes back when that
// cannot be read either.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

// True means the sector is written anyway, false ends the copy. Under Ask with no Dialogue there
// is nobody to answer, so it counts as a No; any answer but Yes does too.
bool keepUnreadableSector(analysis::Volume& f, BadSectorPolicy policy, std::uint16_t sector) {
    switch (policy) {
    case BadSectorPolicy::Keep:
        return true;
    case BadSectorPolicy::Stop:
        return false;
    case BadSectorPolicy::Ask:
        break;
    }
    if (f.Dialogue == nullptr) return false;
    // The sector's number, so the user can look at it in the content window before answering.
    const std::string text = std::string(base::tr("Au moins un des secteurs à récupérer est illisible.")) + "\n\r" +
                             base::tr("Par conséquent, le fichier recréé risque d'être inutilisable !") + "\n\r\n\r" +
                             base::format(base::tr("Secteur illisible : %1."), {std::to_string(sector)}) + "\n\r\n\r" +
                             base::tr("Désirez-vous poursuivre la récupération ?");
    return f.Dialogue->messageBox(base::tr("Erreur"), text, Icon::Exclamation, Buttons::YesNo) == base::id_Yes;
}

// The copy whose map a list's sectors come from.
analysis::Copy copyOfList(int list) {
    // A list number other than FAT 1's or the merged copy's falls to FAT 2, so an unknown one
    // gives a map instead of an error.
    if (list == kListFat1) return analysis::Copy::Fat1;
    return list == kListMerged ? analysis::Copy::Merged : analysis::Copy::Fat2;
}

// Without a Dialogue the text is dropped; the caller still learns of the refusal from its own
// return value.
void showError(analysis::Volume& f, std::string_view text) {
    if (f.Dialogue != nullptr) (void)f.Dialogue->messageBox(base::tr("Erreur"), text, Icon::Exclamation, Buttons::Ok);
}

}  // namespace

bool CREATION_FICHIER(const std::string& NomFichier, int& HandleFichier) {
    int fd;
    do {
        // open can be interrupted by a signal before it has done anything, so EINTR alone is tried
        // again; other errors end the loop.
        fd = ::open(NomFichier.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    // Set on failure too, to -1, so the caller never keeps an older descriptor in this variable.
    HandleFichier = fd;
    return fd >= 0;
}

// A count of zero succeeds without touching the descriptor, and only then may Buffer be null.
// Taille being a signed 16-bit value, one call covers at most 32767 bytes.
bool ECRITURE_FICHIER(int HandleFichier, const std::uint8_t* Buffer, std::int16_t Taille) {
    if (Taille < 0 || (Taille > 0 && Buffer == nullptr)) return false;
    // A full medium accepts part of a write: the rest must be written or the write has failed.
    std::size_t done = 0;
    const auto total = static_cast<std::size_t>(Taille);
    while (done < total) {
        // Each pass asks for what is left: if 600 of 1024 bytes are accepted, the next call starts
        // at Buffer + 600 and asks for 424.
        const ssize_t n = ::write(HandleFichier, Buffer + done, total - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // With bytes still to write, a result of 0 would otherwise repeat this loop for ever.
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Called once, with no retry on EINTR: on Linux the descriptor is already released by then, and a
// second close could hit a file opened meanwhile under the same number.
bool FERMETURE_FICHIER(int HandleFichier) { return ::close(HandleFichier) == 0; }

std::string formatRefusal(const analysis::Volume& f) {
    const std::uint16_t size = f.F()[disk::id_NbOctetsSecteur];
    // Each sector passes through one fixed buffer, and a size of 0 would yield no bytes however
    // many sectors were listed.
    if (size == 0 || size > disk::kBufferBytes)
        return base::format(base::tr("Les secteurs de ce format comptent %1 octets : le programme ne peut récupérer que des "
                                     "secteurs de 1 à 1024 octets."),
                            {std::to_string(size)});
    return {};
}

std::string targetRefusal(const analysis::Volume& f, const std::string& path) {
    // With force set, an existing file is not in itself a reason to refuse.
    base::OutputOptions options;
    options.force = true;
    return base::checkTarget(path, f.Disque, options).message;
}

WriteResult writeSectors(analysis::Volume& f, std::span<const std::uint16_t> sectors,
                         const std::string& path, const WriteOptions& options) {
    WriteResult r;
    // A refusal goes into refusal and a failed creation into reason, though both carry
    // er_CreationFichier: writeAndShow tells them apart by refusal being empty or not.
    r.refusal = formatRefusal(f);
    if (!r.refusal.empty()) {
        r.error = er_CreationFichier;
        return r;
    }

    base::OutputFile out = base::OutputFile::create(path, f.Disque, options.output);
    if (out.status() == base::OutputStatus::Refused) {
        r.error = er_CreationFichier;
        r.refusal = out.error();
        r.refusalKind = out.refusal();
        return r;
    }
    if (!out) {
        r.error = er_CreationFichier;
        r.reason = out.error();
        return r;
    }

    // Held until the function returns, so each way out from here on puts the volume's position and
    // buffer back.
    const disk::PositionGuard restore(f);

    const std::size_t size = std::min<std::size_t>(f.F()[disk::id_NbOctetsSecteur], disk::kBufferBytes);
    // Without a limit the largest 64-bit value stands in, which a list of 16-bit sector numbers
    // does not reach in practice.
    std::uint64_t remaining = options.maxBytes.value_or(std::numeric_limits<std::uint64_t>::max());
    for (const std::uint16_t sector : sectors) {
        // Tested before the read, so a limit of 0 reads nothing and still produces an empty file.
        if (remaining == 0) break;
        // The reader leaves what the disk does not deliver untouched: without this, a kept
        // unreadable sector would carry the previous sector's bytes into the file.
        std::fill_n(f.ContenuSecteur.begin(), size, std::uint8_t{0});
        if (disk::readLogicalSector(f, sector) != disk::kStatusOk) {
            if (!keepUnreadableSector(f, options.policy, sector)) {
                r.error = er_LectureSecteur;
                break;
            }
            r.badSectorsKept = true;
        }
        // The last sector may be cut: with 512-byte sectors and a limit of 700, the first gives
        // 512 bytes, the second 188, and a third is not read.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining));
        if (!out.write(std::span<const std::uint8_t>(f.ContenuSecteur.data(), n))) {
            r.error = er_EcritureFichier;
            r.reason = out.error();
            r.errorNumber = out.errorNumber();
            break;
        }
        // Both counts move only after a successful write, so bytesWritten leaves out the sector
        // whose write failed.
        remaining -= n;
        r.bytesWritten += n;
    }
    // A file stopped at an unreadable sector is incomplete and does not get the entry's date.
    if (options.mtime && r.error == er_Aucune) out.setModificationTime(*options.mtime);
    // Stopped at a sector or complete, the file takes the target's name; a write error or a
    // signal leaves the target as it was.
    if (!out.commit() || out.status() == base::OutputStatus::CloseFailed) {
        // A failure here overrides success or a stop at a sector, since the file was not saved. An
        // earlier write error keeps its own code and reason, being the first cause.
        if (r.error == er_Aucune || r.error == er_LectureSecteur) {
            r.error = er_FermetureFichier;
            r.reason = out.error();
            r.errorNumber = out.errorNumber();
        }
    }
    return r;
}

// badSectorsKept changes the sentence only when there was no error, and reason goes on a line of
// its own.
std::string resultText(analysis::tErreur error, bool badSectorsKept, std::string_view path, std::string_view reason) {
    const std::string pathText(path);
    const std::string why = reason.empty() ? std::string() : "\n\r" + std::string(reason);
    using base::format;
    using base::tr;
    switch (error) {
    case er_Aucune:
        return badSectorsKept ? tr("Le fichier est peut-être inutilisable.") : tr("Opération effectuée sans erreur !");
    case er_LectureSecteur:
        return tr("Opération stoppée pour cause de secteur(s) illisible(s).");
    case er_CreationFichier:
        return format(tr("Impossible de créer le fichier %1."), {pathText}) + why;
    case er_EcritureFichier:
        return format(tr("Erreur d'écriture dans le fichier %1 : il n'a pas été enregistré, rien n'a été remplacé."), {pathText}) + why;
    case er_FermetureFichier:
        return format(tr("Erreur à la fermeture du fichier %1 : il n'a pas été enregistré, rien n'a été remplacé."), {pathText}) + why;
    default:
        return format(tr("Erreur %1 lors de la récupération."), {std::to_string(static_cast<unsigned>(error))});
    }
}

std::string proposedFileName(const analysis::Findings& f, std::span<const std::int32_t> items) {
    // Items are tried in list order until one has a usable host; free sectors, sectors beyond the
    // map and erased files are passed over. Each item picks its own map, so a list may mix copies.
    for (const std::int32_t item : items) {
        const analysis::tTabSecteurs* map = analysis::mapOf(f, copyOfList(listeDe(item)));
        const std::uint16_t sector = secteurDe(item);
        if (!map || sector >= map->size()) continue;
        const analysis::tDonneesFichier* host = (*map)[sector].FichierHote;
        // Erased is told by the entry's first byte: a live name beginning with 0x05 shows 0xE5.
        if (host == nullptr || host->Nom[0] == '\0' || host->erased()) continue;
        // The long name as the whole-tree recovery writes it; the 8.3 name only where there is none.
        return host->longName.empty() ? safeFileName(*host) : safeName(host->longName);
    }
    // Also the result when no map exists for the copies the items name.
    return "dravine.dta";
}

const analysis::tDonneesFichier* fileOfList(const analysis::Volume& f, const analysis::Findings& found, std::span<const std::int32_t> items) {
    if (items.empty()) return nullptr;
    // The first item decides which map is used and which file is the candidate; the loop below
    // then holds the others to the same list number.
    const int list = listeDe(items.front());
    const analysis::tTabSecteurs* map = analysis::mapOf(found, copyOfList(list));
    const std::uint16_t first = secteurDe(items.front());
    if (!map || first >= map->size()) return nullptr;
    const analysis::tDonneesFichier* host = (*map)[first].FichierHote;
    // A volume label or a folder is not a file to trim, and a negative size could not serve as a
    // length.
    if (host == nullptr || host->erased() || (host->Attribut & (disk::kAttrVolume | disk::kAttrDirectory)) != 0 || host->Taille < 0) return nullptr;
    // The chain is followed again from the entry, then compared with the list. Lengths must agree
    // first, so that a list with sectors missing or added fails and items[i] stays in range. The
    // same sectors in another order fail too.
    const std::vector<std::uint16_t> chain = analysis::fileChain(*map, *host, f.NbSecteurs);
    if (chain.size() != items.size()) return nullptr;
    for (std::size_t i = 0; i < chain.size(); ++i)
        if (listeDe(items[i]) != list || secteurDe(items[i]) != chain[i]) return nullptr;
    return host;
}

namespace {

// Both rebuilds end alike: write to the chosen path, then the refusal or the result box.
RebuildResult writeAndShow(analysis::Volume& f, std::span<const std::uint16_t> sectors,
                           const WriteOptions& options, RebuildResult r) {
    // Dialogue must not be null here, as the result box is shown without a test; both callers
    // return Cancelled before this point when it is. A creation that failed without being refused
    // still ends as Done, with its error in the result box.
    r.write = writeSectors(f, sectors, r.path, options);
    if (!r.write.refusal.empty()) {
        r.outcome = RebuildOutcome::Refused;
        showError(f, r.write.refusal);
        return r;
    }
    r.outcome = RebuildOutcome::Done;
    (void)f.Dialogue->messageBox(base::tr("Résultat de la récupération"), resultText(r.write.error, r.write.badSectorsKept, r.path, r.write.reason),
                                 Icon::Information, Buttons::Ok);
    return r;
}

}  // namespace

RebuildResult rebuildEmptyFile(analysis::Volume& f, std::string& Repertoire, const analysis::tDonneesFichier& file) {
    RebuildResult r;
    if (f.Dialogue == nullptr) {
        r.outcome = RebuildOutcome::Cancelled;
        return r;
    }
    if (Repertoire.empty()) Repertoire = homeFolder();
    const std::optional<std::string> choice = f.Dialogue->askSaveFile(base::tr("Fichier à recréer"), safeName(entryName(file)), Repertoire);
    if (!choice || choice->empty()) {
        r.outcome = RebuildOutcome::Cancelled;
        return r;
    }
    r.path = *choice;
    // A bare file name has no parent folder, and then the remembered folder stays as it is.
    if (const auto folder = std::filesystem::path(r.path).parent_path(); !folder.empty()) Repertoire = folder.string();
    WriteOptions options;
    options.output.force = true;
    options.mtime = recoveredTime(file.Date, file.Heure);
    // With no sectors the copy loop does not run, and the new file is committed with zero bytes
    // and the entry's date.
    return writeAndShow(f, {}, options, std::move(r));
}

RebuildResult IDRECUPERER(analysis::Volume& f, const analysis::Findings& found, std::string& Repertoire,
                          bool trimRebuiltFile, std::span<const std::int32_t> items,
                          const SectorList::GuessedFile* guessed) {
    RebuildResult r;
    // Taken once: what the windows add to the list while a question waits is not written.
    const std::vector<std::int32_t> list(items.begin(), items.end());
    if (list.empty()) {
        r.outcome = RebuildOutcome::EmptyList;
        showError(f, base::tr("Il n'y a aucun secteur à récupérer"));
        return r;
    }
    // writeSectors checks this again, but here it spares the user choosing a name for a file that
    // cannot be written.
    if (const std::string refusal = formatRefusal(f); !refusal.empty()) {
        r.outcome = RebuildOutcome::Refused;
        showError(f, refusal);
        return r;
    }
    if (f.Dialogue == nullptr) {
        r.outcome = RebuildOutcome::Cancelled;
        return r;
    }

    const std::string name = proposedFileName(found, list);
    if (Repertoire.empty()) Repertoire = homeFolder();
    const std::optional<std::string> choice = f.Dialogue->askSaveFile(base::tr("Fichier à recréer"), name, Repertoire);
    if (!choice || choice->empty()) {
        r.outcome = RebuildOutcome::Cancelled;
        return r;
    }
    r.path = *choice;
    // Kept as soon as a path is chosen, whether or not the write then succeeds.
    if (const auto folder = std::filesystem::path(r.path).parent_path(); !folder.empty())
        Repertoire = folder.string();

    std::vector<std::uint16_t> sectorNumbers;
    sectorNumbers.reserve(list.size());
    // The list number is dropped: a logical sector is the same place on the disk whichever copy
    // listed it.
    for (const std::int32_t item : list) sectorNumbers.push_back(secteurDe(item));

    WriteOptions options;
    options.output.force = true;   // the save dialog asked before it proposed an existing file
    // If neither case matches, maxBytes and mtime stay unset and whole sectors are written. For a
    // list of four 512-byte sectors and an entry of 1300 bytes, the file ends 276 bytes into the
    // third sector instead of at 2048.
    if (trimRebuiltFile) {
        if (const analysis::tDonneesFichier* file = fileOfList(f, found, list)) {
            options.maxBytes = static_cast<std::uint64_t>(std::max<std::int32_t>(file->Taille, 0));
            options.mtime = recoveredTime(file->Date, file->Heure);
        } else if (guessed != nullptr && std::equal(list.begin(), list.end(), guessed->items.begin(), guessed->items.end())) {
            // A deleted file's guess, as recover --deleted writes it: its entry's size and date.
            options.maxBytes = static_cast<std::uint64_t>(std::max<std::int32_t>(guessed->size, 0));
            options.mtime = recoveredTime(guessed->date, guessed->time);
        }
    }
    return writeAndShow(f, sectorNumbers, options, std::move(r));
}

}  // namespace recovery
