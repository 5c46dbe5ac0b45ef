#include "recovery/EntryDates.h"

#include "disk/DosDate.h"
#include "recovery/LocalZone.h"

namespace recovery {
namespace {

std::optional<disk::DosDateTime> dateParts(std::uint16_t date, std::uint16_t time) {
    const disk::DosDateTime p = disk::dosDateTime(date, time);
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > kDays[p.month - 1] || p.hour > 23 || p.minute > 59 ||
        p.second > 59)
        return std::nullopt;
    const bool leap = (p.year % 4 == 0 && p.year % 100 != 0) || p.year % 400 == 0;
    if (p.month == 2 && p.day == 29 && !leap) return std::nullopt;
    return p;
}

}  // namespace

std::optional<std::string> entryDateText(std::uint16_t date, std::uint16_t time) {
    const auto p = dateParts(date, time);
    if (!p) return std::nullopt;
    // "YYYY-MM-DDThh:mm:ss" by hand: snprintf costs more than the rest of a tree's entry.
    std::string out = "0000-00-00T00:00:00";
    const auto put = [&out](std::size_t at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10) out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, p->year, 4);
    put(5, p->month, 2);
    put(8, p->day, 2);
    put(11, p->hour, 2);
    put(14, p->minute, 2);
    put(17, p->second, 2);
    return out;
}

std::optional<std::time_t> entryTime(std::uint16_t date, std::uint16_t time) {
    const auto p = dateParts(date, time);
    if (!p) return std::nullopt;
    const std::int64_t days = daysFromCivil(p->year, static_cast<unsigned>(p->month), static_cast<unsigned>(p->day));
    // As mtools reads a date: the fields in the zone's standard time, then an hour less when
    // summer time is in force at that instant. The hour that a change to winter time repeats is
    // then read as winter time, where mktime() could take either.
    return LocalZone::process().fromFields(((days * 24 + p->hour) * 60 + p->minute) * 60 + p->second);
}

std::time_t recoveredTime(std::uint16_t date, std::uint16_t time) {
    if (const auto t = entryTime(date, time)) return *t;
    // mcopy's own count, kept as it is for the dates it accepts without checking: days of the
    // years since 1970 with a leap day every fourth year, of the months before (none for a month
    // outside 1 to 12), then the day, the hours, minutes and seconds as given, however large.
    static constexpr std::int64_t kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const disk::DosDateTime p = disk::dosDateTime(date, time);
    const std::int64_t year = p.year, month = p.month, day = p.day;
    std::int64_t days = (year - 1970) * 365 + (month >= 1 && month <= 12 ? kDaysBefore[month - 1] : 0) + day +
                        (year - 1972) / 4;
    if (year % 4 == 0 && month < 3) --days;
    const std::int64_t seconds = (days * 24 + p.hour) * 3600 + std::int64_t{p.minute} * 60 + p.second;
    // The local zone as entryTime reads it: standard time, an hour less under summer time.
    return LocalZone::process().fromFields(seconds);
}

}  // namespace recovery
