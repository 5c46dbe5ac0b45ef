#include "recovery/LocalZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The library's own reading, as the recovery did it for each date before.
std::time_t byLibrary(std::int64_t secondsAsUtc) {
    ::tzset();
    auto t = static_cast<std::time_t>(secondsAsUtc + ::timezone);
    std::tm local{};
    if (::localtime_r(&t, &local) != nullptr && local.tm_isdst > 0) t -= 3600;
    return t;
}

class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::optional<std::string> saved_;
};

TEST(LocalZone, CivilDaysAgreeWithTheCalendar) {
    EXPECT_EQ(recovery::daysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(recovery::daysFromCivil(1980, 1, 1), 3652);
    EXPECT_EQ(recovery::daysFromCivil(2000, 3, 1), 11017);   // 2000 is a leap year
    EXPECT_EQ(recovery::daysFromCivil(2100, 3, 1) - recovery::daysFromCivil(2100, 2, 28), 1);   // 2100 is not
    for (std::int64_t day = -800; day < 60000; day += 17) {
        const std::int64_t y = recovery::yearOfDay(day);
        EXPECT_LE(recovery::daysFromCivil(y, 1, 1), day);
        EXPECT_GT(recovery::daysFromCivil(y + 1, 1, 1), day);
    }
}

// Every zone kind: none, northern and southern summers, a half-hour summer shift, summer time
// given up, a standard offset changed over the years, summer time suspended within a year.
TEST(LocalZone, EveryDateAsTheLibraryReadsItInManyZones) {
    constexpr std::int64_t kFrom = 315532800;    // 1980-01-01
    constexpr std::int64_t kTo = 4354819200;     // 2108-01-01
    for (const char* zone : {"UTC", "Europe/Paris", "America/New_York", "Australia/Sydney", "Australia/Lord_Howe",
                             "America/Sao_Paulo", "Europe/Moscow", "Africa/Casablanca", "Asia/Kolkata",
                             "Pacific/Chatham", "EST5EDT,M3.2.0,M11.1.0"}) {
        SCOPED_TRACE(zone);
        const ZoneScope scope(zone);
        const recovery::LocalZone local;
        int changes = 0;
        std::time_t previous = byLibrary(kFrom);
        // A step of three hours and 7 seconds goes through every hour of the day and every parity of seconds.
        for (std::int64_t s = kFrom; s < kTo; s += 10807) {
            const std::time_t expected = byLibrary(s);
            ASSERT_EQ(local.fromFields(s), expected) << "at " << s;
            if (s > kFrom && expected - previous != 10807) {
                ++changes;
                // The second of the change, and the seconds on either side of it.
                std::int64_t lo = s - 10807, hi = s;
                while (hi - lo > 1) {
                    const std::int64_t mid = lo + (hi - lo) / 2;
                    (byLibrary(mid) - byLibrary(lo) == mid - lo ? lo : hi) = mid;
                }
                for (std::int64_t t = hi - 3; t <= hi + 3; ++t) {
                    ASSERT_EQ(local.fromFields(t), byLibrary(t)) << "at " << t;
                }
            }
            previous = expected;
        }
        if (std::string(zone) != "UTC" && std::string(zone) != "Asia/Kolkata") {
            EXPECT_GT(changes, 0);
        }
    }
}

}  // namespace
