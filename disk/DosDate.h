#pragma once
// The one reading of a directory entry's packed date and time.

#include <cstdint>

namespace disk {

// The fields as the entry packs them, unchecked: a year from 1980, a month (0 to 15) and a day
// (0 to 31) that may name no date, hours to 31, minutes to 63, seconds counted by two (to 62).
struct DosDateTime {
    int year, month, day, hour, minute, second;
};

[[nodiscard]] constexpr DosDateTime dosDateTime(std::uint16_t date, std::uint16_t time) {
    return {1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, 2 * (time & 31)};
}

}  // namespace disk
