// The command line's arguments in process: every error is one French line, the first wrong
// argument is the one named, and what parses lands in the right field.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CommandHelp.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"

namespace {

// The command line as dravine-cli parses it, the fields of the command it makes in out.
std::string parseArguments(const std::vector<std::string>& args, cli::Arguments& out) {
    out = cli::Arguments{};
    cli::CommandLine line;
    std::string error = line.parse(args);
    if (error.empty()) out = line.owned<cli::Arguments>();
    return error;
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;
};

class ArgumentError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ArgumentError, NamesTheFault) {
    cli::CommandLine line;
    EXPECT_EQ(line.parse(GetParam().args), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Table, ArgumentError, ::testing::Values(
    ErrorCase{"nothing", {}, "aucune commande"},
    ErrorCase{"unknown_command", {"frobnicate", "a.img"}, "commande inconnue : frobnicate"},
    ErrorCase{"option_before_command", {"--fat", "1", "tree", "a.img"}, "commande inconnue : --fat"},
    ErrorCase{"no_image", {"report"}, "il manque l'image"},
    ErrorCase{"only_options", {"tree", "--fat", "1"}, "il manque l'image"},
    ErrorCase{"no_image_before_requirements", {"extract"}, "il manque l'image"},
    ErrorCase{"info_no_image", {"info", "--json"}, "il manque l'image"},
    ErrorCase{"info_second_image", {"info", "a.imd", "b.imd"}, "argument en trop : b.imd"},
    ErrorCase{"info_takes_no_output", {"info", "a.imd", "-o", "x"}, "option inconnue : -o"},
    ErrorCase{"unknown_long_option", {"report", "a.img", "--bogus"}, "option inconnue : --bogus"},
    ErrorCase{"unknown_short_option", {"report", "a.img", "-x"}, "option inconnue : -x"},
    ErrorCase{"second_image", {"report", "a.img", "b.img"}, "argument en trop : b.img"},
    ErrorCase{"fat_3", {"tree", "a.img", "--fat", "3"}, "--fat attend 1, 2 ou merged"},
    ErrorCase{"fat_without_value", {"tree", "a.img", "--fat"}, "--fat attend 1, 2 ou merged"},
    ErrorCase{"bad_fat_then_good", {"tree", "a.img", "--fat", "0", "--fat", "1"}, "--fat attend 1, 2 ou merged"},
    ErrorCase{"map_without_value", {"tree", "a.img", "--map"}, "--map attend un fichier"},
    ErrorCase{"format_13", {"report", "a.img", "--format", "13"}, "--format attend un numéro de format de 0 à 12"},
    ErrorCase{"format_word", {"report", "a.img", "--format", "dix"}, "--format attend un numéro de format de 0 à 12"},
    ErrorCase{"format_without_value", {"report", "a.img", "--format"}, "--format attend un numéro de format de 0 à 12"},
    ErrorCase{"bad_value_before_unknown", {"tree", "a.img", "--fat", "3", "--bogus"}, "--fat attend 1, 2 ou merged"},
    ErrorCase{"bad_value_before_missing_value", {"report", "a.img", "--format", "99", "--map"},
              "--format attend un numéro de format de 0 à 12"},
    ErrorCase{"empty_path", {"extract", "a.img", "--fat", "1", "--path", "", "-o", "x"}, "--path attend un chemin"},
    ErrorCase{"path_without_value", {"extract", "a.img", "--path"}, "--path attend un chemin"},
    ErrorCase{"empty_output", {"sectors", "a.img", "-o", ""}, "-o attend un fichier"},
    ErrorCase{"long_output_without_value", {"sectors", "a.img", "--output"}, "-o attend un fichier"},
    ErrorCase{"on_bad_maybe", {"extract", "a.img", "--on-bad", "maybe"}, "--on-bad attend stop ou keep"},
    ErrorCase{"list_without_value", {"sectors", "a.img", "--list"}, "--list attend une liste de secteurs"},
    ErrorCase{"list_backwards", {"sectors", "a.img", "--list", "5-2", "-o", "x"}, "intervalle de secteurs incorrect : 5-2"},
    ErrorCase{"extract_no_path", {"extract", "a.img", "--fat", "1", "-o", "x"}, "extract demande --path"},
    ErrorCase{"extract_no_output", {"extract", "a.img", "--fat", "1", "--path", "A"}, "extract demande -o FICHIER"},
    ErrorCase{"sectors_no_list", {"sectors", "a.img", "-o", "x"}, "sectors demande --list"},
    ErrorCase{"sectors_no_output", {"sectors", "a.img", "--list", "1"}, "sectors demande -o FICHIER"},
    ErrorCase{"recover_no_output", {"recover", "a.img", "--fat", "2"}, "recover demande -o DOSSIER"},
    ErrorCase{"recover_output_without_value", {"recover", "a.img", "-o"}, "-o attend un dossier"},
    ErrorCase{"recover_on_bad_stop", {"recover", "a.img", "--on-bad", "stop", "-o", "d"},
              "recover ne propose pas --on-bad stop : un fichier illisible n'arrête pas toute la récupération"},
    ErrorCase{"recover_on_bad_zap", {"recover", "a.img", "--on-bad", "zap"}, "--on-bad attend keep, skip ou mark"},
    ErrorCase{"force_outside_recover", {"tree", "a.img", "--force"}, "option inconnue : --force"},
    ErrorCase{"image_alone", {"image"}, "image demande une SOURCE et un fichier image"},
    ErrorCase{"image_no_output", {"image", "/dev/fd0"}, "image demande une SOURCE et un fichier image"},
    ErrorCase{"image_third_file", {"image", "a", "b", "c"}, "argument en trop : c"},
    ErrorCase{"image_passes_0", {"image", "a", "b", "--passes", "0"}, "--passes attend un nombre de 1 à 99"},
    ErrorCase{"image_retries_100", {"image", "a", "b", "--retries", "100"}, "--retries attend un nombre de 0 à 99"},
    ErrorCase{"image_empty_map", {"image", "a", "b", "--map", ""}, "--map attend un fichier"},
    ErrorCase{"image_out_map_without_value", {"image", "a", "b", "--out-map"}, "--out-map attend un fichier"},
    ErrorCase{"image_unknown", {"image", "a", "--bogus", "b"}, "option inconnue : --bogus"},
    ErrorCase{"merge_alone", {"merge"}, "merge demande au moins une image"},
    ErrorCase{"merge_no_output", {"merge", "a", "b"}, "merge demande -o FICHIER"},
    ErrorCase{"merge_output_without_value", {"merge", "a", "-o"}, "-o attend un fichier"},
    ErrorCase{"merge_output_only", {"merge", "-o", "x"}, "merge demande au moins une image"},
    ErrorCase{"lost_alone", {"lost"}, "il manque l'image"},
    ErrorCase{"lost_fat_3", {"lost", "a.img", "--fat", "3"}, "--fat attend 1, 2 ou merged"},
    ErrorCase{"lost_output", {"lost", "a.img", "-o", "x"}, "option inconnue : -o"},
    ErrorCase{"deleted_outside_tree_and_recover", {"map", "a.img", "--deleted"}, "option inconnue : --deleted"},
    // Each command takes its own options only: another command's is unknown here, not left unused.
    ErrorCase{"report_output", {"report", "a.img", "-o", "rep.txt"}, "option inconnue : -o"},
    ErrorCase{"report_json", {"report", "a.img", "--json"}, "option inconnue : --json"},
    ErrorCase{"report_fat", {"report", "a.img", "--fat", "2"}, "option inconnue : --fat"},
    ErrorCase{"report_trim", {"report", "a.img", "--trim"}, "option inconnue : --trim"},
    ErrorCase{"report_list", {"report", "a.img", "--list", "1"}, "option inconnue : --list"},
    ErrorCase{"tree_output", {"tree", "a.img", "-o", "x"}, "option inconnue : -o"},
    ErrorCase{"tree_path", {"tree", "a.img", "--path", "P"}, "option inconnue : --path"},
    ErrorCase{"tree_on_bad", {"tree", "a.img", "--on-bad", "keep"}, "option inconnue : --on-bad"},
    ErrorCase{"map_output", {"map", "a.img", "--svg", "-o", "x.svg"}, "option inconnue : -o"},
    ErrorCase{"recover_json", {"recover", "a.img", "-o", "d", "--json"}, "option inconnue : --json"},
    ErrorCase{"recover_trim", {"recover", "a.img", "-o", "d", "--trim"}, "option inconnue : --trim"},
    ErrorCase{"sectors_fat", {"sectors", "a.img", "--list", "1", "-o", "x", "--fat", "2"}, "option inconnue : --fat"},
    ErrorCase{"sectors_path", {"sectors", "a.img", "--list", "1", "-o", "x", "--path", "P"}, "option inconnue : --path"},
    ErrorCase{"extract_list", {"extract", "a.img", "--fat", "1", "--path", "P", "-o", "x", "--list", "1"},
              "option inconnue : --list"},
    ErrorCase{"extract_deleted", {"extract", "a.img", "--fat", "1", "--path", "P", "-o", "x", "--deleted"},
              "option inconnue : --deleted"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Arguments, EveryFieldOfACommandThatParses) {
    cli::Arguments a;
    ASSERT_EQ(parseArguments({"extract", "--fat", "2", "a.img", "--path", "D/F.TXT", "--output", "out", "--trim",
                                   "--on-bad", "keep", "--map", "a.map", "--format", "12"},
                                  a),
              "");
    EXPECT_EQ(a.command, "extract");
    EXPECT_EQ(a.image, "a.img");
    EXPECT_EQ(a.fat, 2);
    EXPECT_TRUE(a.fatGiven);
    EXPECT_EQ(a.path, "D/F.TXT");
    EXPECT_EQ(a.output, "out");
    EXPECT_TRUE(a.trim);
    EXPECT_TRUE(a.keepBad);
    EXPECT_EQ(a.mapPath, "a.map");
    EXPECT_EQ(a.format, 12);
    EXPECT_FALSE(a.json);
    EXPECT_FALSE(a.noFiller);
    ASSERT_EQ(parseArguments({"tree", "a.img", "--no-filler"}, a), "");
    EXPECT_TRUE(a.noFiller);

    ASSERT_EQ(parseArguments({"map", "-", "--json"}, a), "");
    EXPECT_EQ(a.image, "-");
    EXPECT_TRUE(a.json);
    EXPECT_EQ(a.fat, 1);
    EXPECT_FALSE(a.fatGiven);
    EXPECT_FALSE(a.format.has_value());
}

TEST(Arguments, AValueIsTheNextArgumentWhateverItLooksLike) {
    cli::Arguments a;
    ASSERT_EQ(parseArguments({"tree", "a.img", "--map", "--json"}, a), "");
    EXPECT_EQ(a.mapPath, "--json");
    EXPECT_FALSE(a.json);
    ASSERT_EQ(parseArguments({"sectors", "a.img", "--list", "1", "-o", "-"}, a), "");
    EXPECT_EQ(a.output, "-");
}

// Only the options an argument can name are set up: one named by an attached value or by '='
// is still one of them.
TEST(Arguments, AValueAttachedToItsOptionIsTaken) {
    cli::Arguments a;
    ASSERT_EQ(parseArguments({"sectors", "a.img", "--list=1-2", "-ox", "--map=a.map", "--format=10"}, a), "");
    EXPECT_EQ(a.list, (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(a.output, "x");
    EXPECT_EQ(a.mapPath, "a.map");
    EXPECT_EQ(a.format, 10);
    ASSERT_EQ(parseArguments({"recover", "a.img", "--output=d", "--on-bad=skip"}, a), "");
    EXPECT_EQ(a.output, "d");
    EXPECT_EQ(a.onBad, "skip");
    EXPECT_EQ(parseArguments({"tree", "a.img", "--fat=3"}, a), "--fat attend 1, 2 ou merged");
    EXPECT_EQ(parseArguments({"tree", "a.img", "--fatx"}, a), "option inconnue : --fatx");
}

TEST(Arguments, TheLastOfARepeatedOptionWins) {
    cli::Arguments a;
    ASSERT_EQ(parseArguments({"sectors", "a.img", "--list", "9", "--list", "2-3", "-o", "x", "--on-bad", "keep",
                                   "--on-bad", "stop"},
                                  a),
              "");
    EXPECT_EQ(a.list, (std::vector<std::uint16_t>{2, 3}));
    EXPECT_FALSE(a.keepBad);
    ASSERT_EQ(parseArguments({"tree", "a.img", "--fat", "2", "--fat", "1"}, a), "");
    EXPECT_EQ(a.fat, 1);
}

// The help of a command lists what it declares, each with its text; the same declarations are
// what the command line takes (a declared option parses, another command's does not).
TEST(CommandHelp, EachCommandListsWhatItTakesAndOnlyThat) {
    EXPECT_EQ(cli::undescribedArguments(), std::vector<std::string>{});
    EXPECT_EQ(cli::commandHelp("frobnicate"), "");
    for (const cli::CommandLine::Entry& e : cli::commandList()) {
        SCOPED_TRACE(e.name);
        const std::string help = cli::commandHelp(e.name);
        EXPECT_EQ(help.rfind("Usage : dravine-cli " + std::string(e.name) + ' ', 0), 0u) << help;
        for (const auto& d : cli::CommandLine::declared(e.name)) {
            const std::string first = d.names.substr(0, d.names.find(','));
            EXPECT_NE(help.find("  " + first), std::string::npos) << first;
        }
    }
    const std::string report = cli::commandHelp("report");
    for (const char* foreign : {"--output", "--json", "--fat", "--trim", "--list", "--force"})
        EXPECT_EQ(report.find(foreign), std::string::npos) << foreign;
    const std::string extract = cli::commandHelp("extract");
    for (const char* own : {"--trim", "--on-bad stop|keep", "--path CHEMIN", "-o, --output FICHIER", "--no-filler"})
        EXPECT_NE(extract.find(own), std::string::npos) << own;
    EXPECT_NE(cli::commandHelp("recover").find("--on-bad keep|skip|mark"), std::string::npos);
}

struct ListCase {
    const char* name;
    const char* text;
    std::vector<std::uint16_t> sectors;
    const char* error;
};

class SectorList : public ::testing::TestWithParam<ListCase> {};

TEST_P(SectorList, ParsesOrNamesTheItem) {
    std::vector<std::uint16_t> got{7, 7};
    EXPECT_EQ(cli::parseSectorList(GetParam().text, got), GetParam().error);
    if (std::string(GetParam().error).empty()) { EXPECT_EQ(got, GetParam().sectors); }
}

INSTANTIATE_TEST_SUITE_P(Table, SectorList, ::testing::Values(
    ListCase{"singles_and_range_in_order", "33,34,40-45", {33, 34, 40, 41, 42, 43, 44, 45}, ""},
    ListCase{"repeats_kept", "5,0,5", {5, 0, 5}, ""},
    ListCase{"range_of_one", "3-3", {3}, ""},
    ListCase{"bounds", "0,65535", {0, 65535}, ""},
    ListCase{"past_u16", "65536", {}, "liste de secteurs incorrecte : 65536"},
    ListCase{"empty", "", {}, "liste de secteurs incorrecte : "},
    ListCase{"empty_item", "1,,2", {}, "liste de secteurs incorrecte : "},
    ListCase{"trailing_comma", "1,", {}, "liste de secteurs incorrecte : "},
    ListCase{"space", "1, 2", {}, "liste de secteurs incorrecte :  2"},
    ListCase{"plus_sign", "+1", {}, "liste de secteurs incorrecte : +1"},
    ListCase{"hex", "0x10", {}, "liste de secteurs incorrecte : 0x10"},
    ListCase{"backwards", "9,5-2", {}, "intervalle de secteurs incorrect : 5-2"},
    ListCase{"negative", "-5", {}, "intervalle de secteurs incorrect : -5"},
    ListCase{"open_range", "4-", {}, "intervalle de secteurs incorrect : 4-"},
    ListCase{"two_dashes", "1-2-3", {}, "intervalle de secteurs incorrect : 1-2-3"},
    ListCase{"range_past_u16", "1-70000", {}, "intervalle de secteurs incorrect : 1-70000"},
    ListCase{"too_long",
             "0-65535,0-65535,0-65535,0-65535,0-65535,0-65535,0-65535,0-65535,0-65535,0-65535,0-65535,0-65535,"
             "0-65535,0-65535,0-65535,0-65535",
             {}, "liste de secteurs trop longue"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
