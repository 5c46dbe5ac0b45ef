#include "interaction/ConsoleInteraction.h"

#include "base/Translate.h"
#include "disk/Utf8.h"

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
    return terminalSafe(out);
}

std::string ConsoleInteraction::terminalSafe(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    const auto escape = [&](unsigned char b) {
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    };
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = disk::utf8Length(s, i);
        const bool ok = n != 0;
        const bool control = (n == 1 && (c < 0x20 || c == 0x7F)) ||
                             (ok && n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0);
        if (!ok) {
            escape(c);
            ++i;
        } else if (control) {
            for (std::size_t k = 0; k < n; ++k) escape(static_cast<unsigned char>(s[i + k]));
            i += n;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

Answer ConsoleInteraction::messageBox(std::string_view title, std::string_view text, Icon, Buttons buttons) {
    if (m_notes != nullptr && buttons == Buttons::Ok) {
        // One line a note, so scripts can read stderr line by line.
        std::fprintf(m_notes, "%s\n", base::format(base::tr("%1 : %2"), {title, oneLine(text)}).c_str());
    }
    switch (buttons) {
    case Buttons::Ok: return id_Ok;
    case Buttons::OkCancel: return okCancelAsked++ == 0 ? id_Ok : id_Cancel;
    case Buttons::YesNo: return yesNoAnswer;
    }
    return id_Cancel;
}

std::optional<std::string> ConsoleInteraction::askSaveFile(std::string_view, std::string_view, std::string_view) {
    if (saveAnswer.empty()) return std::nullopt;
    return saveAnswer;
}

}  // namespace interaction
