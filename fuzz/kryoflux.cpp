// One KryoFlux stream over any bytes (flux codes, overflow, NOPs, out-of-band blocks cut
// anywhere), read as a track and decoded: the revolutions start in order inside the flux.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "disk/FluxCapture.h"
#include "fuzz/FluxFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzzsupport;
    const std::span<const std::uint8_t> in(data, size);
    disk::TrackFlux t;
    (void)disk::parseKryoFluxStream(in, t);
    check(!t.revolutionStarts.empty() && t.revolutionStarts.front() == 0, "no first revolution");
    for (std::size_t i = 1; i < t.revolutionStarts.size(); ++i)
        check(t.revolutionStarts[i] > t.revolutionStarts[i - 1] && t.revolutionStarts[i] <= t.intervals.size(),
              "revolutions out of order");
    check(t.tickNs > 0, "no sample clock");
    checkDecoded(disk::kryoFluxFromStreams({{{0u, 0u}, std::vector<std::uint8_t>(in.begin(), in.end())}}));
    return 0;
}
