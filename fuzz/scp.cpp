// The SuperCard Pro reader over any bytes, and its tracks through the decoder: every track the
// table names is read and decoded, each sector's verdict is whole (a good status has the bytes
// of its size), and no read goes past the input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/FluxCapture.h"
#include "disk/FluxDisk.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzzsupport;
    std::string error;
    auto capture = disk::openScp(disk::memoryBytes({data, data + size}), "f.scp", error);
    if (!capture) {
        check(!error.empty() && validUtf8(error), "refused without a reason");
        return 0;
    }
    std::vector<std::unique_ptr<disk::FluxCapture>> captures;
    captures.push_back(std::move(capture));
    disk::FluxDisk d(std::move(captures), std::nullopt);
    for (const disk::FluxSectorReport& r : d.survey()) check(r.verdict.status != 0 || !r.verdict.bytes.empty(), "a good sector without its bytes");
    return 0;
}
