#include "ui/QtInteraction.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "ui/DlgChoixLecteur.h"
#include "ui/DlgOperation.h"
#include "ui/DlgTypeDisquette.h"
#include "ui/ModalDialog.h"
#include "ui/OffThread.h"
#include "ui/Text.h"

namespace ui {
namespace {

QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

QtInteraction::QtInteraction(QWidget* owner, DriveSources* sources) : m_owner(owner), m_sources(sources) {}

QtInteraction::~QtInteraction() {
    while (m_busy > 0) setBusy(false);
    if (m_progress) delete m_progress.data();
}

interaction::Answer QtInteraction::messageBox(std::string_view title, std::string_view text, interaction::Icon icon,
                                              interaction::Buttons buttons) {
    if (!onWindowThreadNow()) return onWindowThread([&] { return messageBox(title, text, icon, buttons); });
    // A box that waits for the user shows the ordinary cursor, even in the middle of a read.
    if (m_busy > 0) QApplication::setOverrideCursor(Qt::ArrowCursor);
    const interaction::Answer a = showMessageBox(m_owner, title, text, icon, buttons);
    if (m_busy > 0) QApplication::restoreOverrideCursor();
    return a;
}

std::uint8_t QtInteraction::chooseDrive() {
    if (!onWindowThreadNow()) return onWindowThread([&] { return chooseDrive(); });
    std::uint8_t drive = 255;
    tDlgChoixLecteur dlg(m_owner, drive, m_sources, m_driveChoiceGoesBack);
    if (m_folder != nullptr) {
        dlg.pickImage = [folder = m_folder](QWidget* over) {
            const QString path = QFileDialog::getOpenFileName(over, tr("Choisir une image de disquette"),
                                                              QString::fromStdString(*folder), imageFileFilter());
            if (const qsizetype slash = path.lastIndexOf(QLatin1Char('/')); slash > 0) *folder = path.left(slash).toStdString();
            return path;
        };
    }
    dlg.exec();
    return drive;
}

bool QtInteraction::chooseDiskType(std::uint8_t& numeroFormat, disk::tTabFormats& formats) {
    if (!onWindowThreadNow()) return onWindowThread([&] { return chooseDiskType(numeroFormat, formats); });
    tDlgTypeDisquette dlg(m_owner, numeroFormat, formats);
    return dlg.exec() == QDialog::Accepted;
}

void QtInteraction::progressBegin() {
    if (!onWindowThreadNow()) return onWindowThread([&] { progressBegin(); });
    if (m_progress) m_progress->FIN();
    m_progress = new tDlgOperation(m_owner);
    m_progress->DEBUT();
}

void QtInteraction::progressOperation(std::uint8_t operation, std::string_view caption) {
    if (!onWindowThreadNow()) return onWindowThread([&] { progressOperation(operation, caption); });
    if (m_progress) m_progress->AFFICHAGE_OPERATION(operation, fromUtf8(caption));
}

void QtInteraction::progressResult(std::uint8_t operation, std::string_view resultText) {
    if (!onWindowThreadNow()) return onWindowThread([&] { progressResult(operation, resultText); });
    if (m_progress) m_progress->AFFICHAGE_RESULTAT(operation, fromUtf8(resultText));
}

void QtInteraction::progressEnd() {
    if (!onWindowThreadNow()) return onWindowThread([&] { progressEnd(); });
    if (!m_progress) return;
    if (beforeProgressEnd) beforeProgressEnd(m_progress);
    m_progress->FIN();
    m_progress = nullptr;
}

std::optional<std::string> QtInteraction::askSaveFile(std::string_view caption, std::string_view proposedName,
                                                      std::string_view initialFolder) {
    if (!onWindowThreadNow()) return onWindowThread([&] { return askSaveFile(caption, proposedName, initialFolder); });
    QString folder = fromUtf8(initialFolder);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    const QString start = QDir(folder).filePath(fromUtf8(proposedName));
    if (m_busy > 0) QApplication::setOverrideCursor(Qt::ArrowCursor);
    // Qt's dialog asks before it overwrites a file.
    const QString chosen = QFileDialog::getSaveFileName(m_owner, fromUtf8(caption), start);
    if (m_busy > 0) QApplication::restoreOverrideCursor();
    if (chosen.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(chosen).toStdString();
}

void QtInteraction::enableCommand(std::uint16_t command, bool enabled) {
    if (!onWindowThreadNow()) return onWindowThread([&] { enableCommand(command, enabled); });
    if (onEnableCommand) onEnableCommand(command, enabled);
}

tDlgOperation* QtInteraction::progressDialog() const { return m_progress; }

void QtInteraction::setBusy(bool busy) {
    if (!onWindowThreadNow()) return onWindowThread([&] { setBusy(busy); });
    if (busy) {
        ++m_busy;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (m_busy > 0) {
        --m_busy;
        QApplication::restoreOverrideCursor();
    }
}

}  // namespace ui
