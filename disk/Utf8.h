#pragma once
// The program's one rule for what is UTF-8 (RFC 3629): no overlong form, no surrogate (U+D800 to
// U+DFFF), nothing above U+10FFFF, no sequence cut short. Text taken as UTF-8 on a laxer rule
// would reach a terminal, a JSON writer or a file name as bytes none of them can show.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace disk {

// Length (1 to 4) of the UTF-8 sequence that starts at s[i], or 0 when none does.
[[nodiscard]] inline std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t c;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) { n = 2; c = b & 0x1Fu; }
    else if ((b & 0xF0) == 0xE0) { n = 3; c = b & 0x0Fu; }
    else if ((b & 0xF8) == 0xF0) { n = 4; c = b & 0x07u; }
    else return 0;
    if (n > s.size() - i) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        c = (c << 6) | (t & 0x3Fu);
    }
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

[[nodiscard]] inline bool isUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8Length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace disk
