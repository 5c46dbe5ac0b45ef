#pragma once
// A text for people that a machine output carries too: `info --json` writes what a container
// says about itself (its damage, the labels we put in its comment) in French whatever the
// language, and the screen shows it in the language shown. Said holds both, built at once from
// one French pattern, so that the two never part.

#include <string>
#include <string_view>
#include <utility>

#include "base/Translate.h"

namespace disk {

struct Said {
    std::string french;
    std::string shown;

    Said() = default;
    // A name, a number, the container's own words: the same in both.
    Said(std::string same) : french(same), shown(std::move(same)) {}
    Said(const char* same) : Said(std::string(same)) {}
    Said(std::string inFrench, std::string inShown) : french(std::move(inFrench)), shown(std::move(inShown)) {}

    [[nodiscard]] bool empty() const { return french.empty(); }
};

namespace said_detail {
inline std::string_view french(const Said& s) { return s.french; }
inline std::string_view shown(const Said& s) { return s.shown; }
}  // namespace said_detail

// The French pattern filled in French, and the pattern shown (base::trn()'s form, say) filled in
// the language shown.
template <class... Args>
[[nodiscard]] Said sayBoth(const char* french, const char* shown, const Args&... args) {
    return {base::format(french, {said_detail::french(args)...}), base::format(shown, {said_detail::shown(args)...})};
}

// french is a literal marked with base::trNoop() where it is written.
template <class... Args>
[[nodiscard]] Said say(const char* french, const Args&... args) {
    return sayBoth(french, base::tr(french), args...);
}

}  // namespace disk
