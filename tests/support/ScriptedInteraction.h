#pragma once
// An Interaction that answers from a script and records every call, for tests.
// An unexpected question (nothing left in its queue) fails the test; so does a leftover answer.

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "interaction/Interaction.h"

namespace testsupport {

struct DiskTypeAnswer {
    bool ok = true;                                   // false: Cancel
    std::optional<std::uint8_t> row = std::nullopt;   // nothing: keep the row the dialog opened on
    std::optional<disk::tFormatDisquette> custom = std::nullopt;   // values typed for row 12
};

class ScriptedInteraction : public interaction::Interaction {
public:
    struct Call {
        std::string kind;    // "box", "drive", "disktype", "save", "progress", "command"
        std::string title;
        std::string text;
        interaction::Icon icon = interaction::Icon::Information;
        interaction::Buttons buttons = interaction::Buttons::Ok;
    };

    std::vector<Call> calls;
    std::deque<interaction::Answer> answers;          // for boxes with a choice (OK/Cancel, Yes/No)
    std::deque<std::uint8_t> drives;
    std::deque<DiskTypeAnswer> diskTypes;
    std::deque<std::optional<std::string>> saveFiles;
    std::vector<std::uint8_t> diskTypeOpenedOn;       // the row each disk type dialog opened on
    std::array<std::string, 5> progressCaptions{};
    std::array<std::string, 5> progressResults{};
    int progressBegins = 0, progressEnds = 0;
    std::map<std::uint16_t, bool> commands;            // last enable state of each command
    int busyDepth = 0, busyCalls = 0;
    bool checkLeftovers = true;

    ~ScriptedInteraction() override;

    interaction::Answer messageBox(std::string_view title, std::string_view text, interaction::Icon icon,
                                   interaction::Buttons buttons) override;
    std::uint8_t chooseDrive() override;
    bool chooseDiskType(std::uint8_t& numeroFormat, disk::tTabFormats& formats) override;
    void progressBegin() override { ++progressBegins; }
    void progressOperation(std::uint8_t operation, std::string_view caption) override;
    void progressResult(std::uint8_t operation, std::string_view resultText) override;
    void progressEnd() override { ++progressEnds; }
    std::optional<std::string> askSaveFile(std::string_view caption, std::string_view proposedName,
                                           std::string_view initialFolder) override;
    void enableCommand(std::uint16_t command, bool enabled) override { commands[command] = enabled; }
    void setBusy(bool busy) override;

    // The message boxes shown, in order.
    [[nodiscard]] std::vector<Call> boxes() const;
};

}  // namespace testsupport
