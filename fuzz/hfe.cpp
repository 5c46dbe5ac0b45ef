// The HxC reader (versions 1 and 3, their opcodes) over any bytes, and its tracks through the
// decoder: a refused track names why in UTF-8, a good sector has its bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "disk/FluxCapture.h"
#include "fuzz/FluxFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto capture = disk::openHfe(disk::memoryBytes({data, data + size}), "f.hfe", error);
    fuzzsupport::checkOpened(std::move(capture), error);
    return 0;
}
