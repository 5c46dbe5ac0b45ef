// The one UTF-8 rule, and the container comments it decides the code page of.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/CodePages.h"
#include "disk/Container.h"
#include "disk/Mapfile.h"
#include "disk/Utf8.h"

namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool utf8;
};

// The forms a lax check let through (the second half) are no UTF-8.
const std::vector<Utf8Case> kCases = {
    {"ascii", "readme.txt", true},
    {"two bytes", "Caf\xC3\xA9", true},
    {"three bytes", "\xE2\x82\xAC", true},
    {"four bytes, the last code point", "\xF4\x8F\xBF\xBF", true},
    {"a C1 control is still UTF-8", "\xC2\x9B", true},
    {"overlong two bytes", "\xC0\xAF", false},
    {"overlong three bytes", "\xE0\x80\xAF", false},
    {"overlong four bytes", "\xF0\x80\x80\xAF", false},
    {"surrogate", "\xED\xA0\x80", false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"cut short", "Caf\xC3", false},
    {"lone continuation", "\x80", false},
};

TEST(Utf8, OneRule) {
    for (const Utf8Case& c : kCases) EXPECT_EQ(disk::isUtf8(c.bytes), c.utf8) << c.name;
}

// A comment is UTF-8 only on that rule; else it is the PC's code page, and either way the text
// given is UTF-8 (a JSON writer or a terminal takes nothing else).
TEST(Utf8, AContainerCommentIsUtf8OnlyWhenItIsWhole) {
    for (const Utf8Case& c : kCases) {
        const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        const std::string text = disk::containerText(bytes);
        EXPECT_TRUE(disk::isUtf8(text)) << c.name;
        EXPECT_EQ(text, c.utf8 ? c.bytes : disk::cp850ToUtf8(c.bytes)) << c.name;
    }
}

// A mapfile's field in a refusal: what is not UTF-8 on that rule shows as '?', so the message
// stays text a terminal or a JSON writer takes.
TEST(Utf8, AMapfileFieldIsQuotedOnTheSameRule) {
    for (const Utf8Case& c : kCases) {
        const auto parsed = disk::Mapfile::parse("0 + 1\n0 512 " + c.bytes + "\n");
        ASSERT_FALSE(parsed) << c.name;
        EXPECT_TRUE(disk::isUtf8(parsed.error)) << c.name;
        const bool shown = c.utf8 && c.bytes != "\xC2\x9B";   // a C1 control is never shown as it is
        EXPECT_EQ(parsed.error.find(c.bytes) != std::string::npos, shown) << c.name << ": " << parsed.error;
    }
}

}  // namespace
