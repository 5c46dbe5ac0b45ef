// The HxC reader (versions 1 and 3, their opcodes) over any bytes, and its tracks through the
// decoder: a refused track names why in UTF-8, a good sector has its bytes.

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
    auto capture = disk::openHfe(disk::memoryBytes({data, data + size}), "f.hfe", error);
    if (!capture) {
        check(!error.empty() && validUtf8(error), "refused without a reason");
        return 0;
    }
    std::vector<std::unique_ptr<disk::FluxCapture>> captures;
    captures.push_back(std::move(capture));
    disk::FluxDisk d(std::move(captures), std::nullopt);
    for (const disk::FluxSectorReport& r : d.survey()) check(r.verdict.status != 0 || !r.verdict.bytes.empty(), "a good sector without its bytes");
    for (const std::string& e : d.trackErrors()) check(validUtf8(e), "track refusal is not UTF-8");
    check(validUtf8(d.containerInfo().damage), "damage is not UTF-8");
    return 0;
}
