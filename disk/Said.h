#pragma once
// A text for people that a machine output carries too: `info --json` writes what a container
// says about itself (its damage, the labels we put in its comment) in French whatever the
// language, and the screen shows it in the language shown. base::Said holds both, built at once
// from one French pattern, so that the two never part; these build it from a list of parts.

#include <string>
#include <string_view>
#include <utility>

#include "base/Said.h"
#include "base/Translate.h"

namespace disk {

using Said = base::Said;

// The French pattern filled in French, and the pattern shown (base::trn()'s form, say) filled in
// the language shown; each part a Said, or a text the same in both.
template <class... Args>
[[nodiscard]] Said sayBoth(const char* french, const char* shown, const Args&... args) {
    const std::initializer_list<base::SaidPart> parts{base::SaidPart(args)...};
    return {base::detail::fill(french, parts, true), base::detail::fill(shown, parts, false)};
}

// french is a literal marked with base::trNoop() where it is written.
template <class... Args>
[[nodiscard]] Said say(const char* french, const Args&... args) {
    return sayBoth(french, base::tr(french), args...);
}

}  // namespace disk
