// Little-endian reads of the on-disk fields, in a buffer and in a span that may be short.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>

#include "disk/Bytes.h"

namespace {

TEST(Bytes, LowByteFirstAndNothingPastTheEnd) {
    const std::array<std::uint8_t, 5> b{0x78, 0x56, 0x34, 0x12, 0xAB};
    EXPECT_EQ(disk::readLe32(b.data()), 0x12345678u);
    EXPECT_EQ(disk::readLe16(b.data() + 3), 0xAB12u);
    // A short span: the missing bytes count as 0, whatever lies after it in memory.
    const std::span<const std::uint8_t> first4(b.data(), 4);
    EXPECT_EQ(disk::readLe16(first4, 3), 0x0012u);
    EXPECT_EQ(disk::readLe32(first4, 2), 0x00001234u);
    EXPECT_EQ(disk::readU8(first4, 4), 0u);
    EXPECT_EQ(disk::readLe16(first4, 1000), 0u);
}

}  // namespace
