#include "settings/ProfileFile.h"

#include <gtest/gtest.h>

#include <string>

using settings::ProfileFile;
using namespace std::string_literals;

namespace {

// A file as a person edits it on Windows: CRLF, odd spacing and case, comments, sections that are
// not ours, a repeated key and lines that mean nothing.
const std::string kWindowsFile =
    "; réglages de Dravine\r\n"
    "[Autre programme]\r\n"
    "Essais=9\r\n"
    "\r\n"
    "  [ options ]  \r\n"
    "  essais =  5  \r\n"
    "ESSAIS=7\r\n"
    "ligne sans signe égal\r\n"
    "; Auto=1\r\n"
    "Disposition\t=\t1\r\n"
    "[Contenu de secteur]\r\n"
    "Fonte = \"Courier New\"\r\n"
    "Vide=\r\n"
    "a=b=c\r\n"
    "[Options]\r\n"
    "Auto=1\r\n";

}  // namespace

TEST(ProfileFile, ReadsAsThePrivateProfileServiceDoes) {
    ProfileFile p;
    p.parse(kWindowsFile);
    struct Case { const char* section; const char* key; std::optional<std::string> value; };
    const Case cases[] = {
        {"Options", "Essais", "5"},                       // spaces trimmed, first of a repeated key
        {"OPTIONS", "essais", "5"},                       // names without regard to case
        {"Options", "Disposition", "1"},                  // tabs trimmed
        {"Options", "Auto", std::nullopt},                // commented out; the second [Options] does not count
        {"Options", "ligne sans signe égal", std::nullopt},
        {"Autre programme", "Essais", "9"},
        {"Contenu de secteur", "Fonte", "Courier New"},   // one pair of quotes taken off
        {"Contenu de secteur", "Vide", ""},
        {"Contenu de secteur", "a", "b=c"},               // the value follows the first "="
        {"Absente", "Essais", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(p.get(c.section, c.key), c.value) << c.section << "/" << c.key;
}

TEST(ProfileFile, WritingKeepsEverythingElseAndTheFilesLineEnds) {
    ProfileFile p;
    p.parse(kWindowsFile);
    EXPECT_EQ(p.text(), kWindowsFile);   // untouched, byte for byte

    p.set("Options", "Essais", "4");
    p.set("options", "Nouvelle", "x");
    p.set("Secteurs", "Libre", "32768");
    const std::string expected =
        "; réglages de Dravine\r\n"
        "[Autre programme]\r\n"
        "Essais=9\r\n"
        "\r\n"
        "  [ options ]  \r\n"
        "essais=4\r\n"            // replaced in place, the file's spelling of the key kept
        "ESSAIS=7\r\n"
        "ligne sans signe égal\r\n"
        "; Auto=1\r\n"
        "Disposition\t=\t1\r\n"
        "Nouvelle=x\r\n"          // after the last key of its section
        "[Contenu de secteur]\r\n"
        "Fonte = \"Courier New\"\r\n"
        "Vide=\r\n"
        "a=b=c\r\n"
        "[Options]\r\n"
        "Auto=1\r\n"
        "\r\n"
        "[Secteurs]\r\n"
        "Libre=32768\r\n";
    EXPECT_EQ(p.text(), expected);
}

TEST(ProfileFile, NewLinesTakeTheFilesStyle) {
    struct Case { std::string before; std::string after; };
    const Case cases[] = {
        {"", "[S]\r\nk=v\r\n"},                                   // a new file: CRLF
        {"[S]\nx=1\n", "[S]\nx=1\nk=v\n"},                        // LF stays LF
        {"[S]\r\nx=1", "[S]\r\nx=1\r\nk=v\r\n"},                  // a last line without its end
        {"[T]\nx=1", "[T]\nx=1\n\n[S]\nk=v\n"},
        {"\xEF\xBB\xBF[S]\r\n", "\xEF\xBB\xBF[S]\r\nk=v\r\n"},    // the byte order mark stays
    };
    for (const Case& c : cases) {
        ProfileFile p;
        p.parse(c.before);
        p.set("S", "k", "v");
        EXPECT_EQ(p.text(), c.after) << c.before;
    }
}

TEST(ProfileFile, AValueCannotStartALineOfItsOwn) {
    ProfileFile p;
    p.set("S", "Fonte", "A\r\n[Options]\nEssais=10\0"s);
    EXPECT_FALSE(p.get("Options", "Essais"));
    EXPECT_EQ(p.text().find("\n[Options]"), std::string::npos);
}

// A key line too long to be read is ignored for reading; a save must replace it, not add the key
// a second time below it (which a hand-edit shortening the long line would then shadow).
TEST(ProfileFile, AnUnreadablyLongKeyLineIsReplaced) {
    const std::string longValue(ProfileFile::kMaxLineLength + 10, '9');
    const std::string longLine = "Essais=" + longValue + "\r\n";
    struct Case { const char* name; std::string before; std::string after; };
    const Case cases[] = {
        {"alone", "[Options]\r\n" + longLine + "Auto=1\r\n", "[Options]\r\nEssais=3\r\nAuto=1\r\n"},
        {"twice", "[Options]\r\n" + longLine + longLine, "[Options]\r\nEssais=3\r\n"},
        {"before_a_readable_line", "[Options]\r\n" + longLine + "Essais=7\r\n", "[Options]\r\nEssais=3\r\n"},
        {"other_section_kept", "[Autre]\r\n" + longLine + "[Options]\r\n", "[Autre]\r\n" + longLine + "[Options]\r\nEssais=3\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileFile p;
        p.parse(c.before);
        EXPECT_EQ(p.get("Options", "Essais"), c.name == std::string("before_a_readable_line") ? std::optional<std::string>("7") : std::nullopt);
        p.set("Options", "Essais", "3");
        EXPECT_EQ(p.text(), c.after);
        EXPECT_EQ(p.get("Options", "Essais"), "3");
    }
}
