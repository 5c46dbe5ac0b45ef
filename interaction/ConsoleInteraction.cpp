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
    const auto cont = [&](std::size_t at) { return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80; };
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        if (c < 0x80) n = 1;
        else if (c >= 0xC2 && c <= 0xDF) n = 2;
        else if (c >= 0xE0 && c <= 0xEF) n = 3;
        else if (c >= 0xF0 && c <= 0xF4) n = 4;
        bool ok = n != 0;
        for (std::size_t k = 1; ok && k < n; ++k) ok = cont(i + k);
        if (ok && n == 3) {   // no overlong forms, no surrogates
            const auto b1 = static_cast<unsigned char>(s[i + 1]);
            ok = !(c == 0xE0 && b1 < 0xA0) && !(c == 0xED && b1 >= 0xA0);
        }
        if (ok && n == 4) {   // no overlong forms, nothing above U+10FFFF
            const auto b1 = static_cast<unsigned char>(s[i + 1]);
            ok = !(c == 0xF0 && b1 < 0x90) && !(c == 0xF4 && b1 >= 0x90);
        }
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
        std::fprintf(m_notes, "%.*s : %s\n", static_cast<int>(title.size()), title.data(), oneLine(text).c_str());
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
