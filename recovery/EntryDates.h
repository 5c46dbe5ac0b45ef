#pragma once
// A directory entry's date and time as the recovery and the JSON outputs give them.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace recovery {

// "1995-03-12T08:15:30": a FAT date and time as the entry records them (local time, no zone), the
// form every JSON output gives as mtime_iso; none for a date that is not one.
[[nodiscard]] std::optional<std::string> entryDateText(std::uint16_t date, std::uint16_t time);
// The local time of a FAT date and time (as mcopy -m sets it); none for a date that is not one.
[[nodiscard]] std::optional<std::time_t> entryTime(std::uint16_t date, std::uint16_t time);
// The time a recovered file is given: entryTime, and for fields that make no date (month 0 or
// above 12, day 0 or past the month's end, hour above 23, minute above 59, seconds above 58) the
// instant mcopy -m gives them: its arithmetic carries the excess over (a 30 February is
// 1 March), and takes months 0 and 13 to 15 as adding no days.
[[nodiscard]] std::time_t recoveredTime(std::uint16_t date, std::uint16_t time);

}  // namespace recovery
