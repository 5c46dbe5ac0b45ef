#include "recovery/ImagingSummary.h"

#include <cstdio>

#include "base/Translate.h"

namespace recovery {

std::string duration(double seconds) {
    const auto s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::vector<std::string> imagingCounts(const ImagingResult& r) {
    const std::uint32_t total = r.good + r.bad + r.notTried;
    using base::format;
    using base::tr;
    std::vector<std::string> out{format(tr("Secteurs lus : %1 sur %2"), {std::to_string(r.good), std::to_string(total)})};
    if (r.bad > 0) out.push_back(format(tr("Secteurs illisibles : %1"), {std::to_string(r.bad)}));
    if (r.notTried > 0) out.push_back(format(tr("Secteurs pas encore lus : %1"), {std::to_string(r.notTried)}));
    return out;
}

}  // namespace recovery
