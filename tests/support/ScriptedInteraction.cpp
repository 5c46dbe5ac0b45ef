#include "tests/support/ScriptedInteraction.h"

namespace testsupport {

using interaction::Answer;
using interaction::Buttons;

ScriptedInteraction::~ScriptedInteraction() {
    if (!checkLeftovers) return;
    EXPECT_TRUE(answers.empty()) << answers.size() << " box answer(s) left unused";
    EXPECT_TRUE(drives.empty()) << drives.size() << " drive answer(s) left unused";
    EXPECT_TRUE(diskTypes.empty()) << diskTypes.size() << " disk type answer(s) left unused";
    EXPECT_TRUE(saveFiles.empty()) << saveFiles.size() << " save answer(s) left unused";
    EXPECT_EQ(busyDepth, 0) << "wait cursor left on";
}

Answer ScriptedInteraction::messageBox(std::string_view title, std::string_view text, interaction::Icon icon,
                                       Buttons buttons) {
    calls.push_back({"box", std::string(title), std::string(text), icon, buttons});
    if (buttons == Buttons::Ok) return interaction::id_Ok;
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << title << " / " << text;
        return buttons == Buttons::YesNo ? interaction::id_No : interaction::id_Cancel;
    }
    const Answer a = answers.front();
    answers.pop_front();
    return a;
}

std::uint8_t ScriptedInteraction::chooseDrive() {
    calls.push_back({"drive", "", ""});
    if (drives.empty()) {
        ADD_FAILURE() << "unexpected drive choice";
        return 255;
    }
    const std::uint8_t d = drives.front();
    drives.pop_front();
    return d;
}

bool ScriptedInteraction::chooseDiskType(std::uint8_t& numeroFormat, disk::tTabFormats& formats) {
    calls.push_back({"disktype", "", std::to_string(numeroFormat)});
    diskTypeOpenedOn.push_back(numeroFormat);
    if (diskTypes.empty()) {
        ADD_FAILURE() << "unexpected disk type dialog";
        return false;
    }
    const DiskTypeAnswer a = diskTypes.front();
    diskTypes.pop_front();
    if (!a.ok) return false;
    if (a.row) numeroFormat = *a.row;
    if (a.custom) formats[disk::kCustomRow] = *a.custom;
    return true;
}

void ScriptedInteraction::progressOperation(std::uint8_t operation, std::string_view caption) {
    calls.push_back({"progress", "", std::string(caption)});
    if (operation < progressCaptions.size()) progressCaptions[operation] = std::string(caption);
}

void ScriptedInteraction::progressResult(std::uint8_t operation, std::string_view resultText) {
    if (operation < progressResults.size()) progressResults[operation] = std::string(resultText);
}

std::optional<std::string> ScriptedInteraction::askSaveFile(std::string_view caption, std::string_view proposedName,
                                                            std::string_view initialFolder) {
    calls.push_back({"save", std::string(caption), std::string(proposedName) + "|" + std::string(initialFolder)});
    if (saveFiles.empty()) {
        ADD_FAILURE() << "unexpected save question";
        return std::nullopt;
    }
    auto a = saveFiles.front();
    saveFiles.pop_front();
    return a;
}

void ScriptedInteraction::setBusy(bool busy) {
    busyDepth += busy ? 1 : -1;
    if (busy) ++busyCalls;
}

std::vector<ScriptedInteraction::Call> ScriptedInteraction::boxes() const {
    std::vector<Call> out;
    for (const auto& c : calls)
        if (c.kind == "box") out.push_back(c);
    return out;
}

}  // namespace testsupport
