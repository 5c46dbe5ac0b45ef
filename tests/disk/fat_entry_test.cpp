// The FAT entry of a cluster: both widths, both halves of a FAT12 pair, the end of the table,
// and what each value says.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "disk/FatEntry.h"

namespace {

using disk::FatValue;

struct EntryCase {
    const char* name;
    std::size_t tableBytes;
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;   // at, value; the rest is 0
    bool fat16;
    std::uint32_t cluster;
    std::uint32_t expected;
};

class FatEntryDecode : public ::testing::TestWithParam<EntryCase> {};

TEST_P(FatEntryDecode, ReadsTheClustersOwnBits) {
    const EntryCase& c = GetParam();
    std::vector<std::uint8_t> fat(c.tableBytes, 0);
    for (const auto& [at, v] : c.bytes) fat[at] = v;
    EXPECT_EQ(disk::decodeFatEntry(fat, c.cluster, c.fat16), c.expected);
}

// 34 12 AB at offset 3: cluster 2 is the low 12 bits of 0x1234, cluster 3 the high 12 of 0xAB12;
// the middle byte gives one nibble to each.
const std::vector<std::pair<std::size_t, std::uint8_t>> kShared{{0, 0xF0}, {1, 0xFF}, {2, 0xFF}, {3, 0x34}, {4, 0x12}, {5, 0xAB}};
// The last bytes of a 512-byte FAT: 21 43 at 510 and 511.
const std::vector<std::pair<std::size_t, std::uint8_t>> kTail{{510, 0x21}, {511, 0x43}};

INSTANTIATE_TEST_SUITE_P(Table, FatEntryDecode, ::testing::Values(
    EntryCase{"fat12_media_byte_even", 6, kShared, false, 0, 0xFF0},
    EntryCase{"fat12_end_mark_odd", 6, kShared, false, 1, 0xFFF},
    EntryCase{"fat12_even_low_bits", 6, kShared, false, 2, 0x234},
    EntryCase{"fat12_odd_high_bits", 6, kShared, false, 3, 0xAB1},
    EntryCase{"fat16_word", 6, kShared, true, 2, 0xAB12},
    EntryCase{"fat16_media_word", 6, kShared, true, 0, 0xFFF0},
    EntryCase{"fat12_last_whole_entry", 512, kTail, false, 340, 0x321},
    EntryCase{"fat12_entry_cut_by_the_end", 512, kTail, false, 341, 0x004},
    EntryCase{"fat12_past_the_end", 512, kTail, false, 342, 0},
    EntryCase{"fat16_last_entry", 512, kTail, true, 255, 0x4321},
    EntryCase{"fat16_past_the_end", 512, kTail, true, 256, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ValueCase {
    std::uint32_t value;
    bool fat16;
    FatValue expected;
};

TEST(FatEntry, ValueClassesOfBothWidths) {
    const ValueCase cases[] = {
        {0x000, false, FatValue::Free},        {0x001, false, FatValue::Link},       {0x002, false, FatValue::Link},
        {0xFEF, false, FatValue::Link},        {0xFF0, false, FatValue::Reserved},   {0xFF6, false, FatValue::Reserved},
        {0xFF7, false, FatValue::Bad},         {0xFF8, false, FatValue::EndOfChain}, {0xFFF, false, FatValue::EndOfChain},
        {0x0000, true, FatValue::Free},        {0x0FF7, true, FatValue::Link},       {0x0FFF, true, FatValue::Link},
        {0xFFEF, true, FatValue::Link},        {0xFFF0, true, FatValue::Reserved},   {0xFFF6, true, FatValue::Reserved},
        {0xFFF7, true, FatValue::Bad},         {0xFFF8, true, FatValue::EndOfChain}, {0xFFFF, true, FatValue::EndOfChain},
    };
    for (const ValueCase& c : cases)
        EXPECT_EQ(disk::classifyFatEntry(c.value, c.fat16), c.expected)
            << std::hex << "0x" << c.value << (c.fat16 ? " in FAT16" : " in FAT12");
}

}  // namespace
