// What both front ends tell of an imaging run.

#include <gtest/gtest.h>

#include "recovery/ImagingSummary.h"

namespace {

// The window wrote "62:05" for an hour and more, the command line "1:02:05": one rule now.
TEST(ImagingSummary, DurationsRoundToTheSecondAndShowHoursFromAnHourOn) {
    const std::pair<double, const char*> cases[] = {
        {0.4, "0:00"}, {59.5, "1:00"}, {3599.4, "59:59"}, {3599.5, "1:00:00"}, {3725, "1:02:05"}, {36000, "10:00:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(recovery::duration(seconds), text) << seconds;
}

TEST(ImagingSummary, CountsNameOnlyWhatThereIs) {
    recovery::ImagingResult r;
    r.good = 2880;
    EXPECT_EQ(recovery::imagingCounts(r), std::vector<std::string>{"Secteurs lus : 2880 sur 2880"});
    r.good = 2866;
    r.bad = 10;
    r.notTried = 4;
    EXPECT_EQ(recovery::imagingCounts(r), (std::vector<std::string>{"Secteurs lus : 2866 sur 2880", "Secteurs illisibles : 10",
                                                                     "Secteurs pas encore lus : 4"}));
}

}  // namespace
