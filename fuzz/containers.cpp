// The container readers: the choice of backend by content and name, our ImageDisk reader, the
// zip reader over memory, the filler detector, and the glue around libdsk (its child process,
// the pipe protocol, the track cache). libdsk's own crashes end its child,
// never this process. Input:
//   byte 0   the file name's extension: 0 .imd, 1 .td0, 2 .cqm, 3 .dsk, 4 .cfi, 5 .imz, 6 .img,
//            7 .e01 (read from memory, so refused), any other: no extension
//   byte 1   bits 0-1: the geometry the sectors are read with (1.44 MB, 720 KB, 160 KB, 1024-byte)
//   then     the file's bytes.
// A refusal must be one line of UTF-8 that names the file; an opened source must answer every
// read with a status, leave the bytes around its buffer alone, and tell what it is in UTF-8.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/Container.h"
#include "disk/SourceFactory.h"
#include "disk/FillerDisk.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace fuzzsupport;

constexpr std::array<const char*, 8> kNames{"f.imd", "f.td0", "f.cqm", "f.dsk", "f.cfi", "f.imz", "f.img", "f.e01"};
constexpr std::array<disk::Geometry, 4> kGeometries{disk::Geometry{2, 18, 512}, disk::Geometry{2, 9, 512},
                                                    disk::Geometry{1, 8, 512}, disk::Geometry{2, 5, 1024}};

void checkLine(const std::string& text, const std::string& label) {
    check(!text.empty(), "refused without a reason");
    check(validUtf8(text), "refusal is not UTF-8");
    check(text.find('\n') == std::string::npos, "refusal on more than one line");
    check(text.find(label) != std::string::npos, "refusal does not name the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::uint8_t which = in.byte();
    const disk::Geometry g = kGeometries[in.byte() & 3u];
    const auto rest = in.rest();
    const std::string name = which < kNames.size() ? kNames[which] : "fichier";

    // Our own readers, straight.
    (void)disk::detectContainer(rest.first(std::min(rest.size(), disk::kContainerProbeBytes)), name);
    if (const auto header = disk::parseImdHeader(rest)) {
        check(validUtf8(header->creator) && validUtf8(header->comment), "IMD header text is not UTF-8");
        check(header->dataOffset <= rest.size(), "IMD data starts past the file");
    }
    (void)disk::isFluxFiller(rest.first(std::min<std::size_t>(rest.size(), 1024)));

    disk::OpenedSource s =
        disk::openImageBytes(std::vector<std::uint8_t>(rest.begin(), rest.end()), name, std::nullopt, {}, name);
    if (!s.disk) {
        checkLine(s.error, name);
        return 0;
    }
    check(s.error.empty(), "opened with an error text");
    if (s.container) {
        const disk::ContainerInfo info = s.container->containerInfo();
        for (const base::Said* text : {&info.comment, &info.creator})
            check(validUtf8(text->french) && validUtf8(text->shown), "container text is not UTF-8");
        check(validUtf8(info.member), "container member name is not UTF-8");
    }

    // The first two tracks and a few far ones, through a buffer with guard bytes on both sides.
    constexpr std::size_t kGuard = 32;
    std::vector<std::uint8_t> buf(g.bytesPerSector + 2 * kGuard, 0xA5);
    const std::span<std::uint8_t> out(buf.data() + kGuard, g.bytesPerSector);
    for (const std::uint8_t track : std::initializer_list<std::uint8_t>{0, 1, 40, 79, 255})
        for (std::uint8_t head = 0; head < 2; ++head)
            for (std::uint8_t sector = 0; sector <= g.sectorsPerTrack + 1; ++sector) {
                (void)s.disk->read(0, head, track, sector, g, out);
                for (std::size_t i = 0; i < kGuard; ++i)
                    check(buf[i] == 0xA5 && buf[kGuard + g.bytesPerSector + i] == 0xA5, "read wrote outside its buffer");
            }
    return 0;
}
