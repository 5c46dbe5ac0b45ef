/*
 * Recovers a tree into a folder on a thread of its own while a progress dialog stays responsive on
 * the window's thread, then tells the outcome in a box. run asks for the destination and hands it
 * to runInto, which does the work, may repeat it once with force set, and takes its closing text
 * from resultBoxText. Progress travels to the window's thread as posted copies; a cancel comes
 * back through one atomic flag. The function members of TreeRecoveryRun, where set, stand in for
 * the folder dialog, the whole-tree dialog and the desktop's file manager.
 */
#include "ui/recovery/TreeRecoveryRun.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QProgressDialog>
#include <QUrl>
#include <atomic>

#include <algorithm>

#include "analysis/Damage.h"
#include "disk/DriveTable.h"
#include "interaction/MainState.h"
#include "ui/ModalDialog.h"
#include "ui/OffThread.h"
#include "ui/Resources.h"
#include "ui/recovery/Texts.h"

namespace recovery::ui {
namespace {

constexpr std::size_t kListedFiles = 30;   // a box taller than that does not fit a screen

// A core message, which reads as the end of "dravine-cli: ...", as a sentence of a box; the
// command line's hints ("--force ...") left out.
std::string asSentence(std::string text) {
    // The hint is taken to run to the end of the message, so everything from it on goes: "folder
    // in use (--force to replace)" ends up as "Folder in use."
    if (const auto hint = text.find(" (--force"); hint != std::string::npos) text.erase(hint);
    // Only a to z are raised, by the fixed distance of 32 between the two ASCII cases; a message
    // that starts with the bytes of an accented letter stays as it is.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

// Where the disk is read from: the absolute path when the drive table holds one for this drive, a
// drive letter otherwise. Lecteur is tested before source() is called, so a number of 2 or more
// does not reach the table; a null Disque fails the cast and also ends at the letter.
std::string sourceName(const interaction::tFenetrePrincipale& f) {
    if (const auto* table = dynamic_cast<const disk::DriveTable*>(f.Disque); table != nullptr && f.Lecteur < 2) {
        const std::string& path = table->source(f.Lecteur).path;
        if (!path.empty()) return QDir(QString::fromStdString(path)).absolutePath().toStdString();
    }
    return f.Lecteur == 1 ? "B:" : "A:";
}

interaction::Answer ask(QWidget* parent, interaction::tFenetrePrincipale& f, const std::string& title, const std::string& text,
                        interaction::Icon icon, interaction::Buttons buttons) {
    // parent serves only the box shown directly; with f.Dialogue set, the window it belongs to is
    // that object's affair.
    if (f.Dialogue != nullptr) return f.Dialogue->messageBox(title, text, icon, buttons);
    return ::ui::showMessageBox(parent, title, text, icon, buttons);
}

}  // namespace

std::string resultBoxText(const RecoveryResult& r, const std::string& folder) {
    std::string text = base::format(base::tr("Récupération dans %1 :"), {folder}) + "\n\r" + summaryLine(r) + ".";
    if (r.resumed) text += "\n\r" + base::format(base::tr("Suite d'une récupération interrompue : %1."), {keptText(r)});
    if (!r.incompleteFolders.empty()) {
        text += "\n\r\n\r";
        text += base::tr("Dossiers lus en partie (les entrées de leurs secteurs illisibles manquent) :");
        for (const auto& folder : r.incompleteFolders) text += "\n\r" + folder.path + ", " + unreadableText(folder.badSectors);
    }
    const std::vector<const RecoveredFile*> toCheck = filesToCheck(r);
    // notIntact counts all the files to check, listed the lines written for them. With 42 files,
    // 30 are listed and the line after them speaks of the 12 others.
    const std::size_t notIntact = toCheck.size(), listed = std::min(notIntact, kListedFiles);
    if (listed > 0) text += "\n\r\n\r" + std::string(base::tr("Fichiers à vérifier :"));
    for (std::size_t i = 0; i < listed; ++i) {
        const RecoveredFile& file = *toCheck[i];
        text += "\n\r" + base::format(base::tr("%1 : %2"), {file.path, statusLabel(file.status)});
        if (!file.badSectors.empty()) text += ", " + unreadableText(file.badSectors);
        if (!file.reason.empty()) text += " (" + file.reason + ")";
    }
    if (notIntact > listed)
        text += "\n\r" + base::format(base::tr("... et %1, dans %2."),
                                      {base::count(notIntact - listed, "autre", "autres"), kManifestText});
    // Added after the lists and not in their place: what was recovered before the stop still
    // counts.
    if (r.end != RunEnd::Complete)
        text += "\n\r\n\r" + base::format(base::tr("Récupération interrompue : %1."), {r.error}) + "\n\r" +
                base::format(base::tr("Le fichier %1 du dossier dit où elle s'est arrêtée ; une nouvelle récupération "
                                      "vers le même dossier la poursuit."),
                             {kManifestJson});
    return text;
}

std::optional<RecoveryResult> TreeRecoveryRun::run(QWidget* parent, interaction::tFenetrePrincipale& f, TreeSource source) {
    // runInto writes the chosen folder to f.Repertoire, so the next choice starts from the last
    // destination, and from the home folder while there is none.
    const std::string start = f.Repertoire.empty() ? QDir::homePath().toStdString() : f.Repertoire;
    std::optional<std::string> chosen;
    if (chooseFolder) {
        chosen = chooseFolder(parent, start);
    } else {
        const QString dir = QFileDialog::getExistingDirectory(parent, tr("Dossier où récupérer les fichiers"),
                                                              QString::fromStdString(start));
        if (!dir.isEmpty()) chosen = dir.toStdString();
    }
    // An empty path counts as a cancel; f.Repertoire then keeps its value, since only runInto
    // changes it.
    if (!chosen || chosen->empty()) return std::nullopt;
    return runInto(parent, f, std::move(source), *chosen);
}

std::optional<WholeTreeChoice> TreeRecoveryRun::askWhole(QWidget* parent, const WholeTreeChoice& proposed,
                                                         const std::vector<analysis::Copy>& copies) {
    if (chooseWholeTree) return chooseWholeTree(parent, proposed, copies);
    // chooseFolder is passed on so that a replacement also serves the dialog's browse button.
    return askWholeTree(parent, proposed, copies, chooseFolder);
}

RecoveryResult TreeRecoveryRun::runInto(QWidget* parent, interaction::tFenetrePrincipale& f, TreeSource source,
                                        const std::string& folder, RecoveryOptions options) {
    // Stored before the run, so the choice is kept even when the recovery is refused or cancelled.
    f.Repertoire = folder;
    source.source = sourceName(f);

    QProgressDialog progress(tr("Récupération des fichiers..."), tr("Annuler"), 0, 1000, parent);
    progress.setWindowTitle(::ui::kNomProgramme + QStringLiteral(" - ") + tr("Récupération"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    // With these two on, reaching 1000 would reset and hide the dialog by itself; it has to stay
    // until close() below.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QElapsedTimer shown;   // invalid until the first call, which always shows
    // The recovery runs on a thread of its own: the progress goes to the window's thread as a
    // copy, and a cancel there is seen at the next read.
    std::atomic<bool> cancelled = false;
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&cancelled] { cancelled = true; });

    options.progress = [&](const Progress& p) {
        // Painting costs more than a sector read from an image: a few times a second is enough.
        if (!shown.isValid() || shown.elapsed() >= 40 || p.filesDone == p.filesTotal) {
            // The first call waits for the window: a cancel made before the run began counts.
            if (!shown.isValid()) cancelled = cancelled || ::ui::onWindowThread([&] { return progress.wasCanceled(); });
            shown.restart();
            // With no bytes to recover the part is 1, a full bar, instead of a division by zero.
            // Otherwise 512 bytes of 2048 give 0.25, shown as 250 of 1000.
            const double part = p.bytesTotal == 0 ? 1.0 : static_cast<double>(p.bytesDone) / static_cast<double>(p.bytesTotal);
            const QString label = tr("%1 / %2 fichiers").arg(p.filesDone).arg(p.filesTotal) + QLatin1Char('\n') +
                                  fromUtf8(p.current);
            ::ui::postToWindowThread(&progress, [&progress, &cancelled, value = static_cast<int>(part * 1000), label] {
                progress.setValue(value);
                progress.setLabelText(label);
                // setValue on a modal dialog processes pending events, so a cancel may have come
                // in during the two calls above.
                if (progress.wasCanceled()) cancelled = true;
            });
        }
        // Answered at every call, also when the display was skipped, so limiting the painting does
        // not delay a cancel.
        return !cancelled;
    };
    // Source and options are used by reference and not moved from, so a second call repeats the
    // same run with whatever options then hold.
    const auto recover = [&] {
        RecoveryResult result;
        ::ui::runOffThread([&] { result = recoverTree(f, source, folder, options); }, {.allowed = &progress});
        return result;
    };

    RecoveryResult r = recover();
    // A folder already complete is a question and not an error. After a No, r is still refused,
    // and the test below returns it without a second box.
    if (r.refusal == RefusalReason::AlreadyComplete &&
        ask(parent, f, base::tr("Récupération de l'arborescence"),
            base::format(base::tr("Le dossier %1 contient déjà une récupération complète de cette disquette."), {folder}) +
                "\n\r" + base::tr("La refaire, en remplaçant les fichiers qui s'y trouvent ?"),
            interaction::Icon::Question, interaction::Buttons::YesNo) == interaction::id_Yes) {
        options.force = true;
        r = recover();
    }
    // Closing a QProgressDialog emits canceled(), which sets the flag, so this has to come after
    // the last recover().
    progress.close();
    if (r.end == RunEnd::Refused) {
        if (r.refusal != RefusalReason::AlreadyComplete)
            (void)ask(parent, f, base::tr("Erreur"), asSentence(r.error), interaction::Icon::Exclamation, interaction::Buttons::Ok);
        return r;
    }
    std::string text = resultBoxText(r, folder);
    // A manifest that could not be written does not undo the files recovered, so it is a line of
    // the result box and not an error of its own.
    if (!r.manifestError.empty()) text += "\n\r" + asSentence(r.manifestError);
    text += "\n\r\n\r" + base::format(base::tr("Ouvrir le dossier %1 ?"), {folder});
    const auto icon = r.allIntact() ? interaction::Icon::Information : interaction::Icon::Exclamation;
    if (ask(parent, f, base::tr("Résultat de la récupération"), text, icon, interaction::Buttons::YesNo) == interaction::id_Yes) {
        if (openFolder) openFolder(folder);
        else QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
    }
    return r;
}

}  // namespace recovery::ui
