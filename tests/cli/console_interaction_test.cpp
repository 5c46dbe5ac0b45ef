// The command line's answers to the core's questions: every question gets its default, and
// what a window would show ends as one line of stderr or in the kept report.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "interaction/ConsoleInteraction.h"

namespace {

using interaction::Buttons;
using interaction::ConsoleInteraction;
using interaction::Icon;

// What the console wrote to its notes file.
class Notes {
public:
    Notes() : m_file(std::tmpfile()) {}
    ~Notes() { std::fclose(m_file); }
    std::FILE* file() { return m_file; }
    std::string text() {
        std::fflush(m_file);
        std::rewind(m_file);
        std::string out;
        for (int c; (c = std::fgetc(m_file)) != EOF;) out += static_cast<char>(c);
        return out;
    }
private:
    std::FILE* m_file;
};

TEST(ConsoleInteraction, AnOkBoxIsOneLineOfNotesWithItsTitle) {
    Notes notes;
    ConsoleInteraction c(notes.file());
    EXPECT_EQ(c.messageBox("Erreur", "Ligne un\n\rLigne deux\n\r", Icon::Stop, Buttons::Ok), interaction::id_Ok);
    EXPECT_EQ(notes.text(), "Erreur : Ligne un Ligne deux\n");
}

// The command line prints the analysis's results itself: the report box writes nothing.
TEST(ConsoleInteraction, TheReportIsNotWrittenAsANote) {
    Notes notes;
    ConsoleInteraction c(notes.file());
    c.showReport("FAT 1 : correcte.\n\r");
    c.progressOperation(0, "Comparaison");
    c.progressResult(0, "OK");
    EXPECT_EQ(notes.text(), "");
}

TEST(ConsoleInteraction, QuestionsGetTheirDefaultsAndAreNotWritten) {
    Notes notes;
    ConsoleInteraction c(notes.file());
    // The insert prompt: OK once, then Cancel, so a missing disk ends the run.
    EXPECT_EQ(c.messageBox("Insérer", "Insérez", Icon::Question, Buttons::OkCancel), interaction::id_Ok);
    EXPECT_EQ(c.messageBox("Insérer", "Insérez", Icon::Question, Buttons::OkCancel), interaction::id_Cancel);
    EXPECT_EQ(c.messageBox("Insérer", "Insérez", Icon::Question, Buttons::OkCancel), interaction::id_Cancel);
    EXPECT_EQ(c.messageBox("Continuer ?", "?", Icon::Question, Buttons::YesNo), interaction::id_No);
    c.yesNoAnswer = interaction::id_Yes;
    EXPECT_EQ(c.messageBox("Continuer ?", "?", Icon::Question, Buttons::YesNo), interaction::id_Yes);
    EXPECT_EQ(notes.text(), "");

    EXPECT_FALSE(c.askSaveFile("Enregistrer", "A.TXT", "/tmp").has_value());
    c.saveAnswer = "/tmp/x";
    EXPECT_EQ(c.askSaveFile("Enregistrer", "A.TXT", "/tmp"), "/tmp/x");
    EXPECT_EQ(c.chooseDrive(), 0);
}

struct TextCase {
    const char* name;
    const char* in;
    const char* plain;
    const char* one;
};

class ConsoleText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ConsoleText, PlainAndOneLine) {
    EXPECT_EQ(ConsoleInteraction::plainText(GetParam().in), GetParam().plain);
    EXPECT_EQ(ConsoleInteraction::oneLine(GetParam().in), GetParam().one);
}

INSTANTIATE_TEST_SUITE_P(Table, ConsoleText, ::testing::Values(
    TextCase{"no_break", "abc", "abc", "abc"},
    TextCase{"pair_break", "a\n\rb", "a\nb", "a b"},
    TextCase{"double_break", "a\n\r\n\rb", "a\n\nb", "a b"},
    TextCase{"bare_lf", "a\nb", "a\nb", "a b"},
    TextCase{"bare_cr", "a\rb", "ab", "a b"},
    TextCase{"trailing_break", "a\n\r", "a\n", "a"},
    TextCase{"space_before_break", "a \n\rb", "a \nb", "a b"},
    TextCase{"leading_break", "\n\ra", "\na", "a"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
