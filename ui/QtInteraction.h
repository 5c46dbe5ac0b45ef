#pragma once
// The core's questions and messages as the program's windows: message boxes, the drive choice
// and disk type dialogs, the analysis progress dialog, the save-file dialog and the wait cursor.
// Called from a long work's own thread, each call is made on the window's thread and waited for.

#include <QPointer>
#include <QString>
#include <functional>

#include "interaction/Interaction.h"

class QWidget;

namespace ui {

struct DriveSources;
class tDlgOperation;

class QtInteraction : public interaction::Interaction {
public:
    explicit QtInteraction(QWidget* owner = nullptr, DriveSources* sources = nullptr);
    ~QtInteraction() override;

    void setOwner(QWidget* owner) { m_owner = owner; }
    void setSources(DriveSources* sources) { m_sources = sources; }
    // While a disk is open, the drive choice's last button goes back to it.
    void setDriveChoiceGoesBack(bool goesBack) { m_driveChoiceGoesBack = goesBack; }
    // The folder the file dialogs open in and leave their choice's folder in (not owned).
    void setFolder(std::string* folder) { m_folder = folder; }

    interaction::Answer messageBox(std::string_view title, std::string_view text, interaction::Icon icon,
                                   interaction::Buttons buttons) override;
    std::uint8_t chooseDrive() override;
    bool chooseDiskType(std::uint8_t& numeroFormat, disk::tTabFormats& formats) override;
    void progressBegin() override;
    void progressOperation(std::uint8_t operation, std::string_view caption) override;
    void progressResult(std::uint8_t operation, std::string_view resultText) override;
    void progressEnd() override;
    std::optional<std::string> askSaveFile(std::string_view caption, std::string_view proposedName,
                                           std::string_view initialFolder) override;
    void enableCommand(std::uint16_t command, bool enabled) override;
    void setBusy(bool busy) override;

    // The menus this interaction grays and enables (the main window puts its own in place).
    std::function<void(std::uint16_t command, bool enabled)> onEnableCommand;
    // Called with the progress dialog right before it closes (the screenshot tour uses it).
    std::function<void(tDlgOperation*)> beforeProgressEnd;

    [[nodiscard]] tDlgOperation* progressDialog() const;

private:
    QWidget* m_owner;
    DriveSources* m_sources;
    bool m_driveChoiceGoesBack = false;
    std::string* m_folder = nullptr;
    QPointer<tDlgOperation> m_progress;
    int m_busy = 0;
};

}  // namespace ui
