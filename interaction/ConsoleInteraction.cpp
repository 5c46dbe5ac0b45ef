#include "interaction/ConsoleInteraction.h"

namespace interaction {

std::string ConsoleInteraction::plainText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\r') {
            out += '\n';
            ++i;
        } else if (text[i] != '\r') {
            out += text[i];
        }
    }
    return out;
}

std::string ConsoleInteraction::oneLine(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

Answer ConsoleInteraction::messageBox(std::string_view title, std::string_view text, Icon, Buttons buttons) {
    if (!keepTitle.empty() && title.substr(0, keepTitle.size()) == keepTitle) {
        keptText = plainText(text);
    } else if (m_notes != nullptr && buttons == Buttons::Ok) {
        // One line a note, so scripts can read stderr line by line.
        std::fprintf(m_notes, "%.*s : %s\n", static_cast<int>(title.size()), title.data(), oneLine(text).c_str());
    }
    switch (buttons) {
    case Buttons::Ok: return id_Ok;
    case Buttons::OkCancel: return okCancelAsked++ == 0 ? id_Ok : id_Cancel;
    case Buttons::YesNo: return yesNoAnswer;
    }
    return id_Cancel;
}

void ConsoleInteraction::progressOperation(std::uint8_t operation, std::string_view caption) {
    if (operation < progressCaptions.size()) progressCaptions[operation] = std::string(caption);
}

void ConsoleInteraction::progressResult(std::uint8_t operation, std::string_view resultText) {
    if (operation < progressResults.size()) progressResults[operation] = std::string(resultText);
}

std::optional<std::string> ConsoleInteraction::askSaveFile(std::string_view, std::string_view, std::string_view) {
    if (saveAnswer.empty()) return std::nullopt;
    return saveAnswer;
}

}  // namespace interaction
