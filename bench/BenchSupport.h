#pragma once
// What the benchmarks share: where the images are, a 2.88 MB image made in memory when the
// benchmark images were not built, and a working state on a disk held in memory.
//
// Images: the folder given as the first argument, else DRAVINE_BENCH_IMAGES, else the build
// tree's bench-images (made by the bench_images target from make-bench-images.sh).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "disk/Formats.h"
#include "interaction/MainState.h"
#include "tests/support/MemoryDisk.h"

#ifndef DRAVINE_BENCH_DEFAULT_IMAGES
#define DRAVINE_BENCH_DEFAULT_IMAGES "bench-images"
#endif

namespace bench {

inline std::string& imageDir() {
    static std::string dir;
    return dir;
}

// Takes IMAGE_DIR off the front of the arguments (anything not starting with '-').
inline void takeImageDir(int& argc, char**& argv) {
    if (const char* env = std::getenv("DRAVINE_BENCH_IMAGES"); env != nullptr && *env != '\0') imageDir() = env;
    if (argc > 1 && argv[1][0] != '-') {
        imageDir() = argv[1];
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    if (imageDir().empty()) imageDir() = DRAVINE_BENCH_DEFAULT_IMAGES;
}

// The bytes of IMAGE_DIR/name, or nothing.
inline std::vector<std::uint8_t> loadImage(const std::string& name) {
    std::ifstream in(imageDir() + "/" + name, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return {};
    return bytes;
}

// An empty FAT12 2.88 MB floppy (5760 sectors, 36 a track, 2 a cluster, 240 root entries) whose
// free sectors hold pseudo-random letters, spaces and line ends: the same size and layout as
// fd288.img, for the benchmarks that only read sectors.
inline std::vector<std::uint8_t> syntheticImage288() {
    constexpr std::size_t kSectors = 5760, kBps = 512;
    std::vector<std::uint8_t> img(kSectors * kBps, 0);
    const auto put16 = [&](std::size_t at, unsigned v) {
        img[at] = static_cast<std::uint8_t>(v & 0xFF);
        img[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    const std::uint8_t jump[] = {0xEB, 0x3C, 0x90, 'M', 'S', 'D', 'O', 'S', '5', '.', '0'};
    std::memcpy(img.data(), jump, sizeof jump);
    put16(11, kBps);
    img[13] = 2;       // sectors a cluster
    put16(14, 1);      // reserved
    img[16] = 2;       // FATs
    put16(17, 240);    // root entries
    put16(19, kSectors);
    img[21] = 0xF0;
    put16(22, 9);      // sectors a FAT
    put16(24, 36);
    put16(26, 2);
    img[510] = 0x55;
    img[511] = 0xAA;
    for (const std::size_t fat : {1u, 10u}) {
        img[fat * kBps] = 0xF0;
        img[fat * kBps + 1] = 0xFF;
        img[fat * kBps + 2] = 0xFF;
    }
    constexpr std::size_t kData = 1 + 2 * 9 + 240 * 32 / kBps;
    std::uint32_t x = 2463534242u;
    for (std::size_t i = kData * kBps; i < img.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const std::uint32_t r = x % 32;
        img[i] = static_cast<std::uint8_t>(r < 26 ? 'a' + r : r < 30 ? ' ' : r == 30 ? '\r' : '\n');
    }
    return img;
}

// fd288.img when it was built, else the image above; `real` tells which.
inline std::vector<std::uint8_t> image288(bool& real) {
    std::vector<std::uint8_t> bytes = loadImage("fd288.img");
    real = bytes.size() == 5760u * 512u;
    return real ? bytes : syntheticImage288();
}

// The state of the program on a disk in memory, with the boot sector's own layout as the
// custom format row (the 2.88 MB layout matches none of the standard rows), and one read a
// sector: what the window has after the disk type dialog was confirmed.
struct DiskState {
    testsupport::MemoryDisk disk;
    testsupport::SilentInteraction ui;
    interaction::tFenetrePrincipale f;

    explicit DiskState(std::vector<std::uint8_t> bytes) : disk(std::move(bytes)) {
        disk.countReads = false;
        f.Disque = &disk;
        f.Dialogue = &ui;
        f.Lecteur = 0;
        f.NbEssais = 1;
        if (disk.bytes.size() < 512) return;
        f.Formats[disk::kCustomRow] = testsupport::rowFromBootSector(disk.bytes);
        f.NumeroFormat = disk::kCustomRow;
        f.NbSecteurs = disk::sectorCount(f.F());
        f.ZoneFichiers = disk::fileAreaStart(f.F());
    }
    DiskState(const DiskState&) = delete;
    DiskState& operator=(const DiskState&) = delete;
};

}  // namespace bench
