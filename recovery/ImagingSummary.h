#pragma once
// What both front ends tell of an imaging run: how long it took or has left, and its counts of
// sectors, each front end in its own layout around them.

#include <string>
#include <vector>

#include "recovery/Imaging.h"

namespace recovery {

// "4:07", or "1:02:07" from an hour on: seconds rounded to the nearest.
[[nodiscard]] std::string duration(double seconds);

// "Secteurs lus : 2870 sur 2880", then "Secteurs illisibles : 10" and "Secteurs pas encore lus : 4"
// when there are any.
[[nodiscard]] std::vector<std::string> imagingCounts(const ImagingResult& r);

}  // namespace recovery
