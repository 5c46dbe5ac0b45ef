#include "ui/GlyphTables.h"

#include "disk/CodePages.h"

namespace ui {
namespace {

// A soft hyphen is drawn by the fonts of Windows and MS-DOS as a hyphen, but Qt hides it.
constexpr char16_t kDash = u'\u2010';

char16_t visible(char16_t c) { return c == 0x00AD ? kDash : c; }

}  // namespace

char16_t oemChar(std::uint8_t b) {
    if (b == 0) return kNulGlyph;
    if (b == 0x7F) return u'\u2302';   // the PC's "house"
    return visible(disk::kCp850Glyphs[b]);
}

char16_t ansiChar(std::uint8_t b) {
    if (b == 0) return kNulGlyph;
    const char16_t c = disk::kCp1252[b];
    // Controls, and the five bytes 1252 leaves unassigned (kept there as C1 controls).
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return kMissingGlyph;
    return visible(c);
}

QString oemTable() {
    QString s;
    for (int b = 0; b < 256; ++b) s += QChar(oemChar(static_cast<std::uint8_t>(b)));
    return s;
}

QString ansiTable() {
    QString s;
    for (int b = 0; b < 256; ++b) s += QChar(ansiChar(static_cast<std::uint8_t>(b)));
    return s;
}

}  // namespace ui
