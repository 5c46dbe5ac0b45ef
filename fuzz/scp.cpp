// The SuperCard Pro reader over any bytes, and its tracks through the decoder: every track the
// table names is read and decoded, each sector's verdict is whole (a good status has the bytes
// of its size), and no read goes past the input.

#include <cstddef>
#include <cstdint>
#include <string>

#include "disk/FluxCapture.h"
#include "fuzz/FluxFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto capture = disk::openScp(disk::memoryBytes({data, data + size}), "f.scp", error);
    fuzzsupport::checkOpened(std::move(capture), error);
    return 0;
}
