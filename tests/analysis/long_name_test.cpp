#include <gtest/gtest.h>

#include <array>
#include <set>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/FatAnalysis.h"
#include "analysis/LongName.h"
#include "analysis/Tree.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/support/AnalysedVolume.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using namespace analysis;
using Entry = std::array<std::uint8_t, 32>;

Entry shortEntry(const char* name11) {
    Entry e{};
    std::memcpy(e.data(), name11, 11);
    e[11] = 0x20;
    return e;
}

// Slot `sequence` (0x40 added for the first on disk) holding the 13 units of text from 13 x (rank - 1),
// padded with 0x0000 then 0xFFFF as a writer does.
Entry slot(std::uint8_t sequence, const std::u16string& text, std::uint8_t checksum) {
    static constexpr std::array<std::size_t, 13> pos{1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    Entry e{};
    e[0] = sequence;
    e[11] = 0x0F;
    e[13] = checksum;
    const std::size_t from = 13u * ((sequence & 0x3F) - 1u);
    for (std::size_t i = 0; i < 13; ++i) {
        const std::size_t k = from + i;
        const char16_t u = k < text.size() ? text[k] : (k == text.size() ? u'\0' : u'\xFFFF');
        e[pos[i]] = static_cast<std::uint8_t>(u);
        e[pos[i] + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    return e;
}

TEST(LongName, ChecksumOfTheShortName) {
    // Values written by mtools for these short names (tests/data/make_images.sh).
    EXPECT_EQ(sommeNomCourt(shortEntry("RAPPOR~1   ").data()), 0x19);
    EXPECT_EQ(sommeNomCourt(shortEntry("LISTED~1   ").data()), 0xA7);
}

struct SetCase {
    const char* name;
    std::vector<Entry> slots;   // on-disk order
    const char* expected;       // UTF-8; "" when the short name must stand alone
};

class LongNameSets : public ::testing::TestWithParam<SetCase> {};
TEST_P(LongNameSets, TakeOrIgnore) {
    const Entry e = shortEntry("NAME~1  TXT");
    LongNameReader reader;
    for (const Entry& s : GetParam().slots) reader.take(s.data());
    EXPECT_EQ(reader.finish(e.data()), GetParam().expected);
    EXPECT_EQ(reader.finish(e.data()), "");   // a set names one entry only
}

const std::uint8_t kSum = sommeNomCourt(shortEntry("NAME~1  TXT").data());
const std::u16string kTwo = u"Deux parties, ça passe";   // 22 units: two slots

INSTANTIATE_TEST_SUITE_P(
    Table, LongNameSets,
    ::testing::Values(
        SetCase{"two_slots", {slot(0x42, kTwo, kSum), slot(0x01, kTwo, kSum)}, "Deux parties, ça passe"},
        SetCase{"surrogate_pair", {slot(0x41, u"a\U0001F600b", kSum)}, "a\xF0\x9F\x98\x80" "b"},
        SetCase{"unpaired_surrogate", {slot(0x41, u"a\xD800" "b", kSum)}, "a\xEF\xBF\xBD" "b"},
        SetCase{"wrong_checksum", {slot(0x41, u"x", static_cast<std::uint8_t>(kSum + 1))}, ""},
        SetCase{"checksums_disagree", {slot(0x42, kTwo, kSum), slot(0x01, kTwo, static_cast<std::uint8_t>(kSum ^ 1))}, ""},
        SetCase{"last_slot_missing", {slot(0x42, kTwo, kSum)}, ""},
        SetCase{"first_slot_missing", {slot(0x01, kTwo, kSum)}, ""},
        SetCase{"gap_in_sequence", {slot(0x43, kTwo + u"...........xyz", kSum), slot(0x01, kTwo, kSum)}, ""},
        SetCase{"erased_slot", {slot(0x42, kTwo, kSum), [] { Entry s = slot(0x01, kTwo, kSum); s[0] = 0xE5; return s; }()}, ""},
        SetCase{"restart_drops_the_first_set", {slot(0x42, kTwo, kSum), slot(0x41, u"neuf", kSum)}, "neuf"},
        SetCase{"unit_ffff_before_the_end", {[] { Entry s = slot(0x41, u"abc", kSum); s[3] = s[4] = 0xFF; return s; }()}, ""},
        SetCase{"empty_name", {slot(0x41, u"", kSum)}, ""},
        SetCase{"sequence_past_twenty", {slot(0x55, u"x", kSum)}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A set whose first slot lies in an unreadable directory sector: the slots that remain do not
// make a name, and the entry keeps its short name.
TEST(LongNameInTree, SetCutByAnUnreadableSectorIsIgnored) {
    testsupport::AnalysedVolume f;
    analysistest::Floppy fl(f.Formats[10]);
    testsupport::MemoryDisk disk;
    testsupport::ScriptedInteraction ui;
    const std::u16string name = u"Un nom sur deux secteurs.txt";   // 28 units: three slots
    const std::uint8_t sum = sommeNomCourt(shortEntry("UNNOMS~1TXT").data());
    const auto put = [&](std::size_t sector, std::size_t index, const Entry& e) {
        std::memcpy(fl.sector(sector) + 32 * index, e.data(), 32);
    };
    for (std::size_t i = 0; i < 14; ++i) fl.entry(19, i, std::string("F") + static_cast<char>('A' + i) + "      TXT", 0x20, 0);
    for (bool bad : {false, true}) {
        put(19, 14, slot(0x43, name, sum));
        put(19, 15, slot(0x02, name, sum));
        put(20, 0, slot(0x01, name, sum));
        fl.entry(20, 1, "UNNOMS~1TXT", 0x20, 0, 0);
        disk.bytes = fl.bytes;
        disk.failing = bad ? std::set<std::uint64_t>{19} : std::set<std::uint64_t>{};
        analysistest::prepare(f, 10, &disk, &ui);
        ASSERT_TRUE(ANALYSE_FAT(f.volume(), f.findings(), 1));
        (void)ANALYSE_ARBORESCENCE(f.volume(), f.findings(), 1);
        const auto& files = f.pTeteArbreFAT1->Fichiers;
        ASSERT_EQ(files.size(), bad ? 1u : 15u);
        EXPECT_STREQ(files.back()->Donnees.Nom.data(), "unnoms~1.txt");
        EXPECT_EQ(files.back()->Donnees.longName, bad ? "" : "Un nom sur deux secteurs.txt");
    }
}

}  // namespace
