#include "search/TextSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using search::CodePage;
using search::TextMatcher;

namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(TextMatcher, FindsTheTextInBothCodePages) {
    struct Case {
        const char* name;
        const char* text;   // UTF-8, as the dialog gives it
        bool respecterCasse;
        std::string haystack;
        std::optional<std::size_t> offset;
        std::optional<CodePage> codePage = std::nullopt;   // where only one code page can give the match
    };
    const Case cases[] = {
        {"plain", "FAT", true, "xxFATyy", 2},
        {"case counts", "fat", true, "xxFATyy", std::nullopt},
        {"case does not count", "fat", false, "xxFaTyy", 2},
        {"MS-DOS accents", "été", true, "un \x82t\x82 chaud", 3, CodePage::Cp850},
        {"Windows accents", "été", true, "un \xE9t\xE9 chaud", 3, CodePage::Cp1252},
        {"MS-DOS accented capitals", "ÉTÉ", false, "un \x82t\x82 chaud", 3, CodePage::Cp850},
        {"Windows accented capitals", "ÉTÉ", false, "un \xE9t\xE9 chaud", 3, CodePage::Cp1252},
        {"accented case counts", "ÉTÉ", true, "un \x82t\x82 \xE9t\xE9", std::nullopt},
        {"lower finds upper", "çà", false, "--\x80\xB7", 2, CodePage::Cp850},   // ÇÀ in code page 850
        {"an accent is not its letter", "ete", false, "\x82t\x82 \xE9t\xE9", std::nullopt},
        {"Windows only: euro", "5 €", true, "prix 5 \x80", 5, CodePage::Cp1252},
        {"Windows only: oe ligature", "Œuvre", false, "l'\x9Cuvre", 2, CodePage::Cp1252},
        {"Windows only: y diaeresis", "Ÿ", false, "\xFF", 0, CodePage::Cp1252},
        {"MS-DOS only: box drawing", "╔═╗", true, "\xC9\xCD\xBB", 0, CodePage::Cp850},
        {"the earlier match wins", "é", true, "\xE9..\x82", 0, CodePage::Cp1252},
        {"at byte 0", "AB", true, "ABCD", 0},
        {"at the last byte", "CD", true, "ABCD", 2},
        {"the whole buffer", "ABCD", true, "ABCD", 0},
        {"longer than the buffer", "ABCDE", true, "ABCD", std::nullopt},
        {"after a near miss", "aab", true, "aaaab", 2},
        {"multiplication sign has no case", "×", false, "\xF7", std::nullopt},   // ÷ in 1252, not ×
        {"sharp s stays", "ß", false, "SS", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextMatcher m(c.text, c.respecterCasse);
        ASSERT_TRUE(m.searchable());
        const auto hay = bytes(c.haystack);
        const auto found = m.find(hay);
        ASSERT_EQ(found.has_value(), c.offset.has_value());
        if (!found) continue;
        EXPECT_EQ(found->offset, *c.offset);
        if (c.codePage) { EXPECT_EQ(found->codePage, *c.codePage); }
    }
}

TEST(TextMatcher, KnowsWhatCannotBeFound) {
    const TextMatcher euro("€", true);
    EXPECT_TRUE(euro.searchable());
    EXPECT_FALSE(euro.encodable(CodePage::Cp850));
    EXPECT_TRUE(euro.encodable(CodePage::Cp1252));
    const std::vector<std::uint8_t> cedilla{0x80};   // Ç in code page 850, not € there
    EXPECT_EQ(euro.find(cedilla)->codePage, CodePage::Cp1252);

    const TextMatcher both("FAT", true);
    EXPECT_TRUE(both.encodable(CodePage::Cp850));
    EXPECT_TRUE(both.encodable(CodePage::Cp1252));

    for (const char* text : {"", "\xC3", "\xC0\xAF", "\xED\xA0\x80"}) {   // last three: bad UTF-8
        SCOPED_TRACE(text);
        EXPECT_FALSE(TextMatcher(text, false).searchable());
    }
}

// What neither code page holds is still looked for as UTF-8, and an accented text in UTF-8 too;
// the case of ASCII letters counts or not there, as asked.
TEST(TextMatcher, FindsUtf8BesideTheCodePages) {
    const TextMatcher japanese("日本", false);
    ASSERT_TRUE(japanese.searchable());
    EXPECT_FALSE(japanese.encodable(CodePage::Cp850));
    EXPECT_FALSE(japanese.encodable(CodePage::Cp1252));
    const std::string hay = "..\xE6\x97\xA5\xE6\x9C\xAC..";
    const auto j = japanese.find(bytes(hay));
    ASSERT_TRUE(j);
    EXPECT_EQ(j->offset, 2u);
    EXPECT_EQ(j->length, 6u);
    EXPECT_EQ(j->codePage, CodePage::Utf8);
    EXPECT_EQ(japanese.length(), 6u);

    const TextMatcher accented("Réunion", false);
    const auto r = accented.find(bytes("xx R\xC3\xA9UNION"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->offset, 3u);
    EXPECT_EQ(r->length, 8u);
    EXPECT_EQ(r->codePage, CodePage::Utf8);
    EXPECT_FALSE(TextMatcher("Réunion", true).find(bytes("R\xC3\xA9UNION")));
    // In a code page, one byte a letter, as before.
    EXPECT_EQ(accented.find(bytes("R\x82union"))->length, 7u);
}

TEST(TextMatcher, BytesInHexadecimal) {
    struct Case { const char* text; std::optional<std::vector<std::uint8_t>> want; };
    const std::vector<Case> cases{
        {"EB 3C 90", std::vector<std::uint8_t>{0xEB, 0x3C, 0x90}},
        {"eb3c90", std::vector<std::uint8_t>{0xEB, 0x3C, 0x90}},
        {"  55\tAA ", std::vector<std::uint8_t>{0x55, 0xAA}},
        {"E B", std::nullopt}, {"EB3", std::nullopt}, {"0xEB", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(search::parseHexBytes(c.text), c.want) << c.text;
    const std::vector<std::uint8_t> pattern{0x00, 0x55, 0xAA};
    const TextMatcher m = TextMatcher::bytes(pattern);
    const auto at = m.find(bytes(std::string("ab\0\x55\xAA", 5)));
    ASSERT_TRUE(at);
    EXPECT_EQ(at->offset, 2u);
    EXPECT_EQ(at->codePage, CodePage::Bytes);
    EXPECT_FALSE(m.find(bytes(std::string("\0\x55\x8A", 3)))) << "no case for bytes";
}

TEST(TextMatcher, FoldTablesPairAccentedLetters) {
    const auto& dos = search::caseFoldTable(CodePage::Cp850);
    const auto& win = search::caseFoldTable(CodePage::Cp1252);
    struct Pair { std::uint8_t upper, lower; };
    for (const Pair p : {Pair{'A', 'a'}, Pair{0x90, 0x82}, Pair{0x80, 0x87}, Pair{0xB7, 0x85}, Pair{0xD2, 0x88},
                         Pair{0x8E, 0x84}, Pair{0x99, 0x94}, Pair{0x9A, 0x81}, Pair{0xE8, 0xE7}})
        EXPECT_EQ(dos[p.upper], p.lower) << int(p.upper);
    for (const Pair p : {Pair{'Z', 'z'}, Pair{0xC9, 0xE9}, Pair{0xC7, 0xE7}, Pair{0xC0, 0xE0}, Pair{0x8C, 0x9C},
                         Pair{0x8A, 0x9A}, Pair{0x8E, 0x9E}, Pair{0x9F, 0xFF}, Pair{0xDE, 0xFE}})
        EXPECT_EQ(win[p.upper], p.lower) << int(p.upper);
    for (const std::uint8_t same : {std::uint8_t{'a'}, std::uint8_t{'1'}, std::uint8_t{0xD7}, std::uint8_t{0xDF}})
        EXPECT_EQ(win[same], same);
    EXPECT_EQ(dos[0xE1], 0xE1);   // ß
    EXPECT_EQ(dos[0xD5], 0xD5);   // dotless i has no capital of its own here
}

TEST(TextMatcher, MatchesATextOfTheFullLength) {
    std::string text;   // 255 characters, accented ones among them
    while (text.size() < 400) text += "Récupération ";
    text = search::cutText(text);
    ASSERT_EQ(search::encode(text, CodePage::Cp850)->size(), search::kMaxTextChars);

    std::string hay(300, '.');
    hay += *search::encode(text, CodePage::Cp1252);
    hay += "...";
    const TextMatcher m(text, false);
    EXPECT_EQ(m.length(), text.size()) << "the longest: UTF-8's";
    const auto found = m.find(bytes(hay));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->offset, 300u);
    EXPECT_EQ(found->length, 255u);
    EXPECT_EQ(found->codePage, CodePage::Cp1252);

    hay[300 + 254] = 'X';   // the last character differs
    EXPECT_FALSE(m.find(bytes(hay)));
}

TEST(TextMatcher, FindGoesOnFromAnOffset) {
    const TextMatcher m("ab", false);
    const auto hay = bytes("AB ab aB");
    EXPECT_EQ(m.find(hay, 0)->offset, 0u);
    EXPECT_EQ(m.find(hay, 1)->offset, 3u);
    EXPECT_EQ(m.find(hay, 4)->offset, 6u);
    EXPECT_FALSE(m.find(hay, 7));
    EXPECT_FALSE(m.find(hay, 100));
}
