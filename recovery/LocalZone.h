#pragma once
// The local zone as mtools reads a FAT date: the fields taken in the zone's standard time, then an
// hour less when summer time is in force at that instant. The C library answers that under a
// lock of its own, and tzset() reads the zone again each time (with TZ unset, a stat of
// /etc/localtime): many workers converting dates then spend their time waiting on each other.
// Here the zone is read once and, for each year asked, the instants where summer time starts or
// ends are found once and kept; a date after that is arithmetic and a search in a few instants.
#include <array>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <vector>

namespace recovery {

class LocalZone {
public:
    // Reads the zone as it is now (TZ, else /etc/localtime).
    LocalZone();
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

    // The zone of the process, read at the first call; safe from any thread.
    [[nodiscard]] static const LocalZone& process();

    // The instant of fields counted as seconds since 1970-01-01 00:00 as if in UTC (any value:
    // fields carried over as mcopy carries them): standard time, an hour less under summer time.
    [[nodiscard]] std::time_t fromFields(std::int64_t secondsAsUtc) const;

private:
    struct Year {
        std::once_flag once;
        bool summerAtStart = false;
        std::vector<std::time_t> changes;   // instants where summer time starts or ends, in order
    };
    static constexpr int kFirstYear = 1970, kYears = 160;   // FAT dates end in 2107, carried a little past

    [[nodiscard]] bool summerAt(std::time_t t) const;

    long standardOffset_;   // seconds west of UTC, as the C library's timezone
    mutable std::array<Year, kYears> years_;
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and the year of a day.
[[nodiscard]] constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
[[nodiscard]] constexpr std::int64_t yearOfDay(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    return static_cast<std::int64_t>(yoe) + era * 400 + (mp >= 10 ? 1 : 0);
}

}  // namespace recovery
