// The list of sectors to recover, as the controller keeps it for the recovery dialog and the
// command line: its operations with their current item, the empty file picked in a tree, and
// the guard that keeps a second rebuild from starting while one waits on a question.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "interaction/MainController.h"
#include "recovery/SectorList.h"
#include "tests/disk/DiskTestFiles.h"
#include "tests/support/ScriptedDisk.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using interaction::Added;
using interaction::MainController;
using recovery::kListFat1;
using recovery::kListFat2;
using recovery::valeurSecteur;
using testsupport::readFile;
using testsupport::TempDir;

// Names the call a row of the table makes, picked out by the switch in the test below. The four
// adding and inserting ones go through the controller, the other four straight to the list. A new
// value needs its own case there, or the row changes nothing and still counts as having acted.
enum class Op { Add, Insert, AddCurrent, InsertCurrent, Up, Down, Remove, Clear };

// One row: the list and its current item before, one operation, and the same two after. The rows
// fill the fields by position, so a new field belongs at the end, with a default.
struct ListCase {
    const char* name;
    std::vector<std::int32_t> before;
    int current;                       // −1: none
    Op op;
    std::vector<std::int32_t> values;  // what Add and Insert are given
    std::vector<std::int32_t> after;
    int currentAfter;
    // AddCurrent, InsertCurrent and Clear have no result checked, so their rows must leave this at
    // true.
    bool acted = true;                 // what the operation returned (Add: Added::Sectors)
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside ListCase; a
// failing row is then shown by its name.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

// Sectors from FAT 1's list, the usual case; a few cases use FAT 2's to show the id is kept.
std::int32_t s1(std::uint16_t n) { return valeurSecteur(n, kListFat1); }
std::int32_t s2(std::uint16_t n) { return valeurSecteur(n, kListFat2); }

class ListOperations : public ::testing::TestWithParam<ListCase> {};

// Runs each row on a controller of its own, with neither disk nor interaction: these operations
// need none.
TEST_P(ListOperations, ChangeTheListAndItsCurrentItem) {
    const ListCase& k = GetParam();
    MainController c(nullptr, nullptr, {});
    // The rows for AddCurrent and InsertCurrent expect this sector as s1(40), tagged with FAT 1's
    // list.
    c.state().SecteurLogique = 40;   // what the content window shows
    recovery::SectorList& list = c.sectorList();
    // The items go in before the current one is set: an index outside the list becomes −1, so the
    // other order would lose it.
    list.add(k.before);
    list.setCurrent(k.current);
    // Stops a row whose starting index does not fit its own list, which would otherwise test
    // something else.
    ASSERT_EQ(list.current(), k.current);

    // Stays true for the operations that return nothing here.
    bool acted = true;
    switch (k.op) {
    // Added tells sectors, an empty file and nothing apart; only sectors count as acted, so an
    // empty set of values gives false.
    case Op::Add: acted = c.addSectors(k.values) == Added::Sectors; break;
    case Op::Insert: acted = c.insertSectors(k.values); break;
    case Op::AddCurrent: c.addCurrentSector(); break;
    case Op::InsertCurrent: c.insertCurrentSector(); break;
    case Op::Up: acted = list.moveUp(); break;
    case Op::Down: acted = list.moveDown(); break;
    case Op::Remove: acted = list.removeCurrent(); break;
    case Op::Clear: list.clear(); break;
    }
    EXPECT_EQ(list.items(), k.after);
    EXPECT_EQ(list.current(), k.currentAfter);
    EXPECT_EQ(acted, k.acted);
}

// The current item is an index that follows its sector. With s1(2) current at 1, inserting two
// sectors before it gives 1 + 2 = 3, still s1(2). Removing index 1 of three leaves 1, now the next
// sector; removing index 2 of three falls back to 1; removing the only item gives −1. The lambda's
// names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ListOperations, ::testing::Values(
    ListCase{"add_in_the_order_given", {s1(1)}, 0, Op::Add, {s1(7), s2(3)}, {s1(1), s1(7), s2(3)}, 0},
    ListCase{"add_to_an_empty_list", {}, -1, Op::Add, {s1(5), s1(5)}, {s1(5), s1(5)}, -1},
    ListCase{"add_nothing", {s1(1)}, 0, Op::Add, {}, {s1(1)}, 0, false},
    ListCase{"insert_before_current_which_stays", {s1(1), s1(2), s1(3)}, 1, Op::Insert, {s1(10), s2(11)},
             {s1(1), s1(10), s2(11), s1(2), s1(3)}, 3},
    ListCase{"insert_before_the_first", {s1(1), s1(2)}, 0, Op::Insert, {s1(9)}, {s1(9), s1(1), s1(2)}, 1},
    ListCase{"insert_without_current_appends", {s1(1), s1(2)}, -1, Op::Insert, {s1(10)}, {s1(1), s1(2), s1(10)}, -1},
    ListCase{"insert_into_an_empty_list", {}, -1, Op::Insert, {s1(4)}, {s1(4)}, -1},
    ListCase{"insert_nothing", {s1(1)}, 0, Op::Insert, {}, {s1(1)}, 0, false},
    ListCase{"current_sector_added", {s1(1), s1(2)}, 0, Op::AddCurrent, {}, {s1(1), s1(2), s1(40)}, 0},
    ListCase{"current_sector_inserted", {s1(1), s1(2)}, 1, Op::InsertCurrent, {}, {s1(1), s1(40), s1(2)}, 2},
    ListCase{"current_sector_inserted_without_current", {s1(1)}, -1, Op::InsertCurrent, {}, {s1(1), s1(40)}, -1},
    ListCase{"up", {s1(1), s2(2), s1(3)}, 1, Op::Up, {}, {s2(2), s1(1), s1(3)}, 0},
    ListCase{"up_at_the_top", {s1(1), s1(2)}, 0, Op::Up, {}, {s1(1), s1(2)}, 0, false},
    ListCase{"up_without_current", {s1(1), s1(2)}, -1, Op::Up, {}, {s1(1), s1(2)}, -1, false},
    ListCase{"down", {s1(1), s2(2), s1(3)}, 1, Op::Down, {}, {s1(1), s1(3), s2(2)}, 2},
    ListCase{"down_at_the_bottom", {s1(1), s1(2)}, 1, Op::Down, {}, {s1(1), s1(2)}, 1, false},
    ListCase{"down_without_current", {s1(1), s1(2)}, -1, Op::Down, {}, {s1(1), s1(2)}, -1, false},
    ListCase{"down_in_an_empty_list", {}, -1, Op::Down, {}, {}, -1, false},
    ListCase{"remove_makes_the_next_current", {s1(1), s1(2), s1(3)}, 1, Op::Remove, {}, {s1(1), s1(3)}, 1},
    ListCase{"remove_the_last_makes_the_new_last_current", {s1(1), s1(2), s1(3)}, 2, Op::Remove, {}, {s1(1), s1(2)}, 1},
    ListCase{"remove_the_only_item", {s1(1)}, 0, Op::Remove, {}, {}, -1},
    ListCase{"remove_without_current", {s1(1), s1(2)}, -1, Op::Remove, {}, {s1(1), s1(2)}, -1, false},
    ListCase{"clear", {s1(1), s1(2)}, 1, Op::Clear, {}, {}, -1},
    ListCase{"clear_an_empty_list", {}, -1, Op::Clear, {}, {}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SectorList, ACurrentItemOutsideTheListIsNone) {
    recovery::SectorList list;
    const std::vector<std::int32_t> two{s1(1), s1(2)};
    list.add(two);
    // With two items the valid indexes are 0 and 1: 2 is the first one past the end, and −2 is a
    // negative other than the usual −1.
    for (const int index : {2, 7, -2}) {
        // A valid choice comes first, so that −1 afterwards shows the bad index cleared it and was
        // not merely ignored.
        list.setCurrent(1);
        list.setCurrent(index);
        EXPECT_EQ(list.current(), -1) << index;
    }
}

TEST(SectorList, ItemValuesCarryTheSectorAndItsList) {
    // The largest 16-bit sector has all its bits set: were the two parts to overlap, the list's id
    // would not read back as 401.
    const std::int32_t v = valeurSecteur(0xFFFF, recovery::kListMerged);
    EXPECT_EQ(recovery::secteurDe(v), 0xFFFF);
    EXPECT_EQ(recovery::listeDe(v), 401);
    recovery::SectorList list;
    const std::vector<std::int32_t> items{s2(9), s1(3), v};
    list.add(items);
    // The ids are dropped and the order of the list is kept, not sorted.
    EXPECT_EQ(list.sectors(), (std::vector<std::uint16_t>{9, 3, 0xFFFF}));
}

// "Ajouter" with nothing picked but an empty file of a tree: kept only for an empty list of
// trimmed files, forgotten only when the list is cleared.
struct EmptyFileCase {
    const char* name;
    bool trim;
    bool listed;     // the list already holds a sector
    bool candidate;  // an empty file is picked
    Added added;
};

void PrintTo(const EmptyFileCase& c, std::ostream* os) { *os << c.name; }

class EmptyFilePick : public ::testing::TestWithParam<EmptyFileCase> {};

// Tries one pick per row and checks three things: what is returned, which file is remembered, and
// that the items are untouched.
TEST_P(EmptyFilePick, KeptOnlyForAnEmptyListOfTrimmedFiles) {
    const EmptyFileCase& k = GetParam();
    MainController c(nullptr, nullptr, {});
    c.state().trimRebuiltFile = k.trim;
    const std::vector<std::int32_t> one{s1(5)};
    if (k.listed) c.sectorList().add(one);
    const analysis::tDonneesFichier file{};
    EXPECT_EQ(c.addSectors({}, k.candidate ? &file : nullptr), k.added);
    // Compared by address: the list remembers the very record it was given, so that record has to
    // live as long as the pick is used.
    EXPECT_EQ(c.sectorList().emptyFile(), k.added == Added::EmptyFile ? &file : nullptr);
    // The empty file is kept beside the items and never counts as one, so the size stays 0 when it
    // is accepted.
    EXPECT_EQ(c.sectorList().items().size(), k.listed ? 1u : 0u);
}

// The first row meets all three conditions; each of the others breaks just one of them.
INSTANTIATE_TEST_SUITE_P(Table, EmptyFilePick, ::testing::Values(
    EmptyFileCase{"kept", true, false, true, Added::EmptyFile},
    EmptyFileCase{"not_when_sectors_are_listed", true, true, true, Added::Nothing},
    EmptyFileCase{"not_for_whole_sectors", false, false, true, Added::Nothing},
    EmptyFileCase{"none_picked", true, false, false, Added::Nothing}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmptyFilePick, SectorsAddedOrRemovedLeaveItClearForgetsIt) {
    MainController c(nullptr, nullptr, {});
    c.state().trimRebuiltFile = true;
    const analysis::tDonneesFichier file{};
    ASSERT_EQ(c.addSectors({}, &file), Added::EmptyFile);
    const std::vector<std::int32_t> one{s1(5)};
    // When both are given, the sectors decide the result, and the file picked earlier stays.
    EXPECT_EQ(c.addSectors(one, &file), Added::Sectors);
    // Adding to an empty list leaves no current item, and without one removeCurrent would return
    // false.
    c.sectorList().setCurrent(0);
    EXPECT_TRUE(c.sectorList().removeCurrent());
    // The list is empty again by removal, which does not forget the pick; only the clear below
    // does.
    EXPECT_EQ(c.sectorList().emptyFile(), &file);
    c.sectorList().clear();
    EXPECT_EQ(c.sectorList().emptyFile(), nullptr);
}

std::vector<std::uint8_t> imageBytes(const char* name) { return readFile(std::string(DRAVINE_TEST_IMAGES) + "/" + name); }

// Opens a real floppy image through the controller, so that rebuilds have sectors to read.
class ListRebuild : public ::testing::Test {
protected:
    void SetUp() override {
        // 2880 sectors of 512 bytes. The tests cut their expected bytes out of this image by
        // offset, so a shorter one must stop them here.
        ASSERT_EQ(disk.image.size(), 1474560u);
        ASSERT_TRUE(c.openWithoutQuestions(std::nullopt, false).usable());
    }
    testsupport::ScriptedDisk disk{imageBytes("plain144.img")};
    testsupport::ScriptedInteraction ui;
    // Holds pointers to the disk and the interaction, which are declared before it so that they
    // are destroyed after it.
    MainController c{&disk, &ui, {}};
    TempDir tmp;
};

TEST_F(ListRebuild, NoSecondRebuildWhileOneRuns) {
    const std::vector<std::int32_t> items{s1(33)};
    c.sectorList().add(items);
    bool ran = false;
    // The outer run holds the guard while its action executes, so both attempts made inside it are
    // refused.
    EXPECT_TRUE(c.runRebuild([&] {
        EXPECT_TRUE(c.rebuildRunning());
        // No value at all means refused; a rebuild that started and was cancelled returns an
        // outcome instead.
        EXPECT_EQ(c.rebuildList(), std::nullopt);
        EXPECT_FALSE(c.runRebuild([&] { ran = true; }));
    }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(ui.calls.empty()) << "the refused rebuild asked nothing";
    EXPECT_FALSE(c.rebuildRunning());

    // A rebuild that throws is over all the same.
    EXPECT_THROW((void)c.runRebuild([] { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_FALSE(c.rebuildRunning());
    // The scripted answer to the save question: no file chosen, which cancels.
    ui.saveFiles.push_back(std::nullopt);
    // Having a result proves the guard was released by the exception, since a refused rebuild
    // would give none.
    const auto r = c.rebuildList();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->outcome, recovery::RebuildOutcome::Cancelled);
}

TEST_F(ListRebuild, TheListAsItIsWhenItStarts) {
    const std::vector<std::int32_t> items{s1(34), s2(33)};
    c.sectorList().add(items);
    // The content window adds a sector while the save question waits: not written this time.
    struct Adding : testsupport::ScriptedInteraction {
        MainController* c = nullptr;
        std::optional<std::string> askSaveFile(std::string_view caption, std::string_view name,
                                               std::string_view folder) override {
            // Runs inside the rebuild, after it has started and before the file's name is known.
            c->addCurrentSector();
            return ScriptedInteraction::askSaveFile(caption, name, folder);
        }
    } adding;
    adding.c = &c;
    adding.checkLeftovers = false;
    // Questions now go to this object rather than to the fixture's ui.
    c.state().Dialogue = &adding;
    adding.saveFiles.push_back(tmp.file("out.bin"));
    const auto r = c.rebuildList();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->outcome, recovery::RebuildOutcome::Done);
    // Sector 34, then 33: the order of the list, not of the disk, and without the sector added
    // meanwhile.
    std::vector<std::uint8_t> want(disk.image.begin() + 34 * 512, disk.image.begin() + 35 * 512);
    want.insert(want.end(), disk.image.begin() + 33 * 512, disk.image.begin() + 34 * 512);
    EXPECT_EQ(readFile(tmp.file("out.bin")), want);
    // Two listed plus the one added during the question: the list did grow, only the file did not.
    EXPECT_EQ(c.sectorList().items().size(), 3u);
}

TEST_F(ListRebuild, AnEmptyListWritesThePickedEmptyFileOrSaysItIsEmpty) {
    c.state().trimRebuiltFile = true;
    auto r = c.rebuildList();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->outcome, recovery::RebuildOutcome::EmptyList);
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].text, "Il n'y a aucun secteur à récupérer");

    analysis::tDonneesFichier file{};
    const char name[] = "VIDE.TXT";
    // std::end of the array takes in its closing zero, so nine characters are copied and the name
    // is terminated.
    std::copy(std::begin(name), std::end(name), file.Nom.begin());
    ASSERT_EQ(c.addSectors({}, &file), Added::EmptyFile);
    // Drops the box shown by the first rebuild, so that calls[0] below is the save question.
    ui.calls.clear();
    ui.saveFiles.push_back(tmp.file("vide.txt"));
    r = c.rebuildList();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->outcome, recovery::RebuildOutcome::Done);
    ASSERT_FALSE(ui.calls.empty());
    EXPECT_EQ(ui.calls[0].kind, "save");
    // The name proposed is what precedes the first bar in the recorded text.
    EXPECT_EQ(ui.calls[0].text.substr(0, ui.calls[0].text.find('|')), "VIDE.TXT");
    EXPECT_EQ(readFile(tmp.file("vide.txt")).size(), 0u);
}

TEST_F(ListRebuild, WrittenWithoutQuestionsInListOrder) {
    // Sector 40 comes twice, from two lists: duplicates are written each time, making 3 × 512 =
    // 1536 bytes.
    const std::vector<std::int32_t> items{s2(40), s1(33), s1(40)};
    c.sectorList().add(items);
    recovery::WriteOptions options;
    options.policy = recovery::BadSectorPolicy::Stop;
    const recovery::WriteResult w = c.writeList(tmp.file("list.bin"), options);
    EXPECT_EQ(w.error, analysis::er_Aucune);
    EXPECT_EQ(w.bytesWritten, 3u * 512);
    std::vector<std::uint8_t> want;
    for (const int n : {40, 33, 40}) want.insert(want.end(), disk.image.begin() + n * 512, disk.image.begin() + (n + 1) * 512);
    EXPECT_EQ(readFile(tmp.file("list.bin")), want);
    // Unlike rebuildList, writeList is given its path and policy, so it has nothing to ask.
    EXPECT_TRUE(ui.calls.empty());
}

}  // namespace
