#pragma once
// A text both shown to a person and written into an output meant for programs (the recovery's
// JSON manifest keeps its reasons in French whatever the language): built once from one pattern,
// in the language shown and in French. In French the two are the same text.
//
//     const base::Said why = base::say(base::trNoop("Le fichier %1 existe déjà."), {path});
//     show(why.shown);  json["reason"] = why.french;
//
// A part may itself be a Said: its French goes into the French text, its shown text into the
// shown one.

#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/Translate.h"

namespace base {

struct Said {
    std::string french;   // for the machine outputs
    std::string shown;    // in the current language

    Said() = default;
    // A text that reads the same in both (a path, a number, a message from elsewhere).
    explicit Said(std::string both) : french(both), shown(std::move(both)) {}
    Said(std::string inFrench, std::string inShown) : french(std::move(inFrench)), shown(std::move(inShown)) {}

    [[nodiscard]] bool empty() const { return shown.empty(); }
    void clear() {
        shown.clear();
        french.clear();
    }
};

struct SaidPart {
    std::string_view shown;
    std::string_view french;
    SaidPart(std::string_view both) : shown(both), french(both) {}      // NOLINT: implicit on purpose
    SaidPart(const std::string& both) : shown(both), french(both) {}    // NOLINT
    SaidPart(const char* both) : shown(both), french(both) {}           // NOLINT
    SaidPart(const Said& s) : shown(s.shown), french(s.french) {}       // NOLINT
};

namespace detail {
// base::format over one side of the parts.
inline std::string fill(std::string_view pattern, std::initializer_list<SaidPart> parts, bool french) {
    std::array<std::string_view, 9> side{};
    std::size_t n = 0;
    for (const SaidPart& part : parts) {
        if (n == side.size()) break;
        side[n++] = french ? part.french : part.shown;
    }
    return format(pattern, std::span<const std::string_view>(side.data(), n));
}
}  // namespace detail

inline Said operator+(Said a, const Said& b) {
    a.shown += b.shown;
    a.french += b.french;
    return a;
}
inline Said operator+(Said a, std::string_view both) {
    a.shown += both;
    a.french += both;
    return a;
}

// A French pattern and the pattern shown, which need not be its tr() (a trn() form, say), each
// filled from its side of the parts.
[[nodiscard]] inline Said sayBoth(const char* french, const char* shown, std::initializer_list<SaidPart> parts) {
    return {detail::fill(french, parts, true), detail::fill(shown, parts, false)};
}

// The pattern (marked with trNoop at the call) in both languages, %1 ... %9 given by parts.
[[nodiscard]] inline Said say(const char* pattern, std::initializer_list<SaidPart> parts) {
    return sayBoth(pattern, tr(pattern), parts);
}

}  // namespace base
