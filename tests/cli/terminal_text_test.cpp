// What reaches the terminal from a message: arguments may hold any bytes, and a message must not
// be able to drive the terminal (colours, cursor moves, a title change) or show broken text.

#include <gtest/gtest.h>

#include <string>

#include "interaction/ConsoleInteraction.h"

namespace {

using interaction::ConsoleInteraction;

struct TextCase {
    const char* name;
    std::string in;
    std::string out;
};

class TerminalSafe : public ::testing::TestWithParam<TextCase> {};

TEST_P(TerminalSafe, EscapesWhatATerminalWouldObey) {
    EXPECT_EQ(ConsoleInteraction::terminalSafe(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalSafe, ::testing::Values(
    TextCase{"plain_french", "image introuvable : « disquette.img » é ç ☺", "image introuvable : « disquette.img » é ç ☺"},
    TextCase{"escape_sequence", "bad\xff\x1b[31m.missing", "bad\\xff\\x1b[31m.missing"},
    TextCase{"c1_csi", "a\xc2\x9b" "2J", "a\\xc2\\x9b2J"},
    TextCase{"nbsp_is_text", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
    TextCase{"del_and_bell", "x\x7f\x07y", "x\\x7f\\x07y"},
    TextCase{"cut_sequence_at_end", "fin\xe2\x82", "fin\\xe2\\x82"},
    TextCase{"overlong_slash", "\xc0\xaf", "\\xc0\\xaf"},
    TextCase{"overlong_three_bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
    TextCase{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    TextCase{"above_u10ffff", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    TextCase{"four_bytes_ok", "\xf0\x9f\x92\xbe", "\xf0\x9f\x92\xbe"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OneLine, BreaksBecomeSpacesAndTheRestIsEscaped) {
    EXPECT_EQ(ConsoleInteraction::oneLine("Le fichier a\x1b]0;titre\x07.\n\rSuite.\n\r"), "Le fichier a\\x1b]0;titre\\x07. Suite.");
    EXPECT_EQ(ConsoleInteraction::oneLine("tab\there"), "tab\\x09here");
}

}  // namespace
