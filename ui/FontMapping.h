#pragma once
// The content window's font is kept as a Windows logical font record; these turn it into a Qt font.

#include <QFont>
#include <QString>

#include "settings/Options.h"

namespace ui {

// -(points × pixels per inch ÷ 72), rounded as MulDiv rounds: the lfHeight that asks for a
// character height of that many pixels.
[[nodiscard]] int logicalHeight(int points, int pixelsPerInch);

// The family to draw with. "System", the Windows font of the old program, and any face this
// machine does not have become a fixed-pitch font of the machine, so the grid stays even.
[[nodiscard]] QString familleEffective(const QString& face);

// A Qt font for the record: family, pixel height from lfHeight (negative: character height,
// positive: cell height), weight, italic, underline, strike-out.
[[nodiscard]] QFont toQFont(const settings::TLogFont& lf);

// The record's face name as text, and back (cut to 31 bytes of UTF-8, zero-terminated).
[[nodiscard]] QString fontName(const settings::TLogFont& lf);
void setFontName(settings::TLogFont& lf, const QString& face);

}  // namespace ui
