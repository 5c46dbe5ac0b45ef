#pragma once
// Flux captures made from a raw sector image, for the tests and the benchmark: the image is laid
// out as IBM MFM tracks (gaps, A1 syncs, ID and data fields with their CRC), the cells turned
// into flux transitions as a drive would read them (a speed that drifts, a jitter on every
// transition), with faults that differ from one revolution to the next, then written as a
// SuperCard Pro file, a KryoFlux stream set or an HFE file. Written from the MFM rules alone,
// sharing nothing with the program's decoder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct FluxFault {
    enum Kind : std::uint8_t {
        BadData,     // the data field's bytes altered (CRC kept from the good ones)
        MissingId,   // the ID field's sync not written: no ID is found
        Weak,        // cells of the data field replaced by noise, new at each revolution
        ForeignId,   // the ID names the next cylinder
        Deleted,     // a deleted-data mark
    };
    std::uint8_t cylinder = 0, head = 0, sector = 1;
    Kind kind = BadData;
    std::vector<unsigned> revolutions;   // the revolutions it strikes; empty: every one
    std::size_t offset = 100;            // first data byte struck (BadData, Weak)
    std::size_t length = 4;              // bytes struck
};

struct FluxOptions {
    unsigned revolutions = 3;
    double drift = 0.015;                  // the speed varies by up to this much, within and across revolutions
    double jitter = 0.05;                  // each transition moves by up to this part of a cell
    double noisyJitter = 0.10;             // on the noisy tracks
    std::vector<unsigned> noisyTracks;     // cylinder * 2 + head
    std::vector<FluxFault> faults;
    std::uint32_t seed = 1;
    bool skew = true;                      // the first sector after the index moves by track
    // A 40-track disk captured on an 80-track drive: cylinder c on the physical track 2c, the
    // tracks between empty, or with ghosts the cylinder below read again.
    bool doubleStep = false;
    bool ghosts = false;
};

// Cells of one revolution, one byte per cell (0 or 1).
using Cells = std::vector<std::uint8_t>;

struct EncodedTrack {
    std::uint8_t cylinder = 0, head = 0;
    std::vector<Cells> revolutions;       // the cells each revolution reads
    std::vector<double> transitions;      // flux transitions, ns from the start of the capture
    std::vector<double> indexes;          // index pulses, ns: the start of each revolution, then the end of the last
    double cellNs = 1000;
};

struct EncodedDisk {
    unsigned cylinders = 80, heads = 2, sectors = 18;
    std::vector<EncodedTrack> tracks;     // cylinder * heads + head
    double cellNs = 1000;
    unsigned bitRateKbps = 500;           // data rate
};

// The image's geometry from its size: 360 KB, 720 KB, 1.2 MB, 1.44 MB, 2.88 MB in MFM; 250 KB (256,256
// bytes, the IBM 3740 8-inch single density) in FM.
[[nodiscard]] EncodedDisk encodeFlux(const std::vector<std::uint8_t>& image, const FluxOptions& options = {});

// A SuperCard Pro file: every revolution of every track, 25 ns ticks, index cued.
[[nodiscard]] std::vector<std::uint8_t> writeScp(const EncodedDisk& disk);
// A KryoFlux stream set, trackNN.H.raw in folder: the default sample clock, the capture starting
// before the first index, the index blocks placed late in the stream as the device sends them.
void writeKryoFlux(const EncodedDisk& disk, const std::filesystem::path& folder);
// An HFE file of the first revolution's cells: version 1, or version 3 with its opcodes (an
// index mark, a bit rate, NOPs now and then, a SKIPBITS for the cells that do not fill a byte,
// RAND over weak cells).
[[nodiscard]] std::vector<std::uint8_t> writeHfe(const EncodedDisk& disk, bool version3 = false);

// The CRC the IBM formats use, written plainly bit by bit.
[[nodiscard]] std::uint16_t ibmCrc(const std::vector<std::uint8_t>& bytes);

}  // namespace testsupport
