#pragma once
// The recovery dialogs' texts as the window shows them, in the language chosen: the window's own
// ui::tr, named here so that the dialogs' namespace finds it. Inside a class of the window Qt's
// own tr() comes to the same: ui::CatalogTranslator answers it from this catalog.
// scripts/update-catalog.sh finds the texts by the name tr, so the literal stays at the call.

#include <QString>

#include <string_view>

#include "ui/Text.h"

namespace recovery::ui {

using ::ui::tr;

[[nodiscard]] inline QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace recovery::ui
