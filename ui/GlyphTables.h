#pragma once
// How the content window draws a byte in its two character modes: the MS-DOS set of Western
// Europe (code page 850, with the glyphs MS-DOS shows for the control bytes) and the Windows set
// (code page 1252), on the tables of disk/CodePages.h.

#include <QChar>
#include <QString>
#include <array>
#include <cstdint>

namespace ui {

// What a byte looks like in the MS-DOS character set: 0x01..0x1F and 0x7F are the smileys,
// arrows and card suits of the PC. Byte 0 is the font's character 0 in both sets, which draws
// nothing (kNulGlyph), so that the zeros of an empty sector leave it blank.
[[nodiscard]] char16_t oemChar(std::uint8_t b);
// What a byte looks like in the Windows character set. Bytes with no character there (the
// controls and 0x81, 0x8D, 0x8F, 0x90, 0x9D) show as kMissingGlyph, the box Windows fonts draw.
[[nodiscard]] char16_t ansiChar(std::uint8_t b);

// The box a font draws for a character it has no picture of.
inline constexpr char16_t kMissingGlyph = u'\u25AF';
// What a zero byte shows: nothing, in a cell of its own.
inline constexpr char16_t kNulGlyph = u' ';

// Both tables as strings, 256 characters each, for tests and tools.
[[nodiscard]] QString oemTable();
[[nodiscard]] QString ansiTable();

}  // namespace ui
