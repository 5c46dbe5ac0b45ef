#pragma once
// The window's texts in the language chosen at start-up, as Qt strings: the same catalog as the
// core's (base/Translate.h). Inside a QObject, Qt's own tr() reaches it too, through
// CatalogTranslator; these serve everywhere else and give one spelling for both.

#include <QString>
#include <cstddef>
#include <string_view>

#include "base/Translate.h"

namespace ui {

[[nodiscard]] inline QString tr(const char* french) { return QString::fromUtf8(base::tr(french)); }

// "1 secteur lu", "2 secteurs lus"; "0 sectors read" in English.
[[nodiscard]] inline QString count(std::size_t n, const char* one, const char* many) {
    return QString::fromStdString(base::count(n, one, many));
}

[[nodiscard]] inline QString trn(const char* one, const char* many, std::size_t n) {
    return QString::fromUtf8(base::trn(one, many, n));
}

}  // namespace ui
