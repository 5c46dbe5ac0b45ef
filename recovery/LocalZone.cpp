#include "recovery/LocalZone.h"

#include <algorithm>

namespace recovery {
namespace {

constexpr std::int64_t kDay = 86400;

bool summerByLibrary(std::time_t t) {
    std::tm local{};
    return ::localtime_r(&t, &local) != nullptr && local.tm_isdst > 0;
}

}  // namespace

LocalZone::LocalZone() {
    ::tzset();
    standardOffset_ = ::timezone;
}

const LocalZone& LocalZone::process() {
    static const LocalZone zone;
    return zone;
}

bool LocalZone::summerAt(std::time_t t) const {
    const std::int64_t day = t >= 0 ? t / kDay : (t - kDay + 1) / kDay;
    const std::int64_t index = yearOfDay(day) - kFirstYear;
    if (index < 0 || index >= kYears) return summerByLibrary(t);
    Year& y = years_[static_cast<std::size_t>(index)];
    std::call_once(y.once, [&] {
        // The library's answer a day apart through the year, and where two differ, the second it
        // changes (no zone has held summer time for less than a day).
        const int year = static_cast<int>(index) + kFirstYear;
        const std::int64_t start = daysFromCivil(year, 1, 1) * kDay, end = daysFromCivil(year + 1, 1, 1) * kDay;
        y.summerAtStart = summerByLibrary(static_cast<std::time_t>(start));
        bool state = y.summerAtStart;
        for (std::int64_t from = start; from < end; from += kDay) {
            const std::int64_t to = std::min(from + kDay, end);
            if (summerByLibrary(static_cast<std::time_t>(to)) == state) continue;
            std::int64_t lo = from, hi = to;   // state at lo, the other at hi
            while (hi - lo > 1) {
                const std::int64_t mid = lo + (hi - lo) / 2;
                (summerByLibrary(static_cast<std::time_t>(mid)) == state ? lo : hi) = mid;
            }
            y.changes.push_back(static_cast<std::time_t>(hi));
            state = !state;
        }
    });
    const auto passed = std::upper_bound(y.changes.begin(), y.changes.end(), t) - y.changes.begin();
    return y.summerAtStart != (passed % 2 != 0);
}

std::time_t LocalZone::fromFields(std::int64_t secondsAsUtc) const {
    const auto t = static_cast<std::time_t>(secondsAsUtc + standardOffset_);
    return summerAt(t) ? t - 3600 : t;
}

}  // namespace recovery
