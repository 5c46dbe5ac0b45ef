#pragma once
// The non-interactive Interaction of the command line: every question gets its default answer,
// which the caller can set beforehand, and what a window would show is kept or written to stderr.

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "interaction/Interaction.h"

namespace interaction {

class ConsoleInteraction : public Interaction {
public:
    explicit ConsoleInteraction(std::FILE* notes = stderr) : m_notes(notes) {}

    // Answer to Yes/No questions (the rebuild's "go on past an unreadable sector?").
    Answer yesNoAnswer = id_No;
    // Path answered to the save-file question; empty answers Cancel.
    std::string saveAnswer;
    // How many OK/Cancel questions got OK; the insert prompt gets OK once, then Cancel, so a
    // missing disk ends the run instead of looping.
    int okCancelAsked = 0;

    Answer messageBox(std::string_view title, std::string_view text, Icon icon, Buttons buttons) override;
    std::uint8_t chooseDrive() override { return 0; }
    bool chooseDiskType(std::uint8_t&, disk::tTabFormats&) override { return true; }
    void progressBegin() override {}
    void progressOperation(std::uint8_t, std::string_view) override {}
    void progressResult(std::uint8_t, std::string_view) override {}
    // The command line prints the analysis's outcome (f.lastAnalysis) where it wants it.
    void showReport(std::string_view) override {}
    void progressEnd() override {}
    std::optional<std::string> askSaveFile(std::string_view, std::string_view, std::string_view) override;
    void enableCommand(std::uint16_t, bool) override {}
    void setBusy(bool) override {}

    // "\n\r" line breaks as plain newlines.
    [[nodiscard]] static std::string plainText(std::string_view text);
    // The whole message on one line: its breaks become single spaces, so a message is always
    // one line of stderr; then as terminalSafe() makes it.
    [[nodiscard]] static std::string oneLine(std::string_view text);
    // Text a terminal shows as it is: a byte that is not part of valid UTF-8 and every control
    // character (C0, DEL, C1: U+009B starts a terminal sequence as ESC does) become \xHH escapes,
    // so a file name given as an argument cannot colour, move or clear the user's terminal.
    [[nodiscard]] static std::string terminalSafe(std::string_view text);

private:
    std::FILE* m_notes;
};

}  // namespace interaction
