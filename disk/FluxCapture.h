#pragma once
// The flux capture files: SuperCard Pro (.scp), KryoFlux stream sets (trackNN.H.raw) and HxC
// (.hfe, versions 1 and 3). Each gives its tracks one at a time, as flux intervals with the
// revolutions they hold, or (HFE) as bit cells; nothing of the file is held beyond the track
// being read.
//
// SCP: "SCP", version, disk type, revolutions, first and last track, flags, cell width, heads,
// resolution (25 ns × (n + 1)), a checksum, then a table of track header offsets; each track
// header ("TRK", number) gives per revolution its duration, its count of 16-bit big-endian
// intervals (0: add 65536 to the next) and where they are.
// KryoFlux: a stream per track of one-, two- and three-byte flux codes, overflow codes, NOPs
// and out-of-band blocks (the device's text with its sample clock, index pulses that name the
// stream offset and the samples where they fell, the end of the stream).
// HFE: a 512-byte header, a track list (offset in 512-byte blocks, length), each track's two
// sides interleaved by 256 bytes, cells least significant bit first; version 3 adds opcodes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "disk/Container.h"
#include "disk/FluxDecoder.h"

namespace disk {

struct FileIdentity;

// Bytes of a file, or of memory, at any offset.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    [[nodiscard]] virtual std::uint64_t size() const = 0;
    // How many bytes it delivered into out from offset.
    [[nodiscard]] virtual std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};
[[nodiscard]] std::unique_ptr<ByteSource> memoryBytes(std::vector<std::uint8_t> bytes);
// Opens path read-only; empty error on success.
[[nodiscard]] std::unique_ptr<ByteSource> fileBytes(const std::string& path, std::string& error);

// One track as the capture holds it.
struct TrackFlux {
    std::vector<std::uint32_t> intervals;
    // SCP: the intervals as the file stores them, 16-bit big-endian, in the first rawBytes bytes
    // of raw (kept from track to track, so only what grows is cleared); intervals are empty.
    std::vector<std::uint8_t> raw;
    std::size_t rawBytes = 0;
    std::vector<std::size_t> revolutionStarts;   // into intervals, or into raw's 16-bit words
    double tickNs = 25.0;
    bool cellsGiven = false;                     // HFE: cells holds the track, intervals are empty
    CellStream cells;
    std::size_t idLimit = SIZE_MAX;              // cells past which an ID is a second look at the track start
};

class FluxCapture {
public:
    virtual ~FluxCapture() = default;
    [[nodiscard]] virtual ContainerKind kind() const = 0;
    [[nodiscard]] virtual unsigned cylinders() const = 0;   // every cylinder the file has a track for, plus one
    [[nodiscard]] virtual unsigned heads() const = 0;
    [[nodiscard]] virtual bool hasTrack(unsigned cylinder, unsigned head) const = 0;
    // Empty when read (a track the file does not hold is read as empty); else why the track
    // cannot be used, for the user and for the JSON.
    [[nodiscard]] virtual base::Said readTrack(unsigned cylinder, unsigned head, TrackFlux& out) = 0;
    [[nodiscard]] virtual unsigned revolutions() const = 0;   // the most a track holds
    [[nodiscard]] virtual std::string creator() const { return {}; }
    // Paths the capture was read from (a KryoFlux set: every file of it).
    [[nodiscard]] virtual std::vector<std::string> files() const = 0;
};

// Each refused (for the user, naming label) when its header is not there or names no track.
[[nodiscard]] std::unique_ptr<FluxCapture> openScp(std::unique_ptr<ByteSource> bytes, const std::string& label,
                                                   std::string& error);
[[nodiscard]] std::unique_ptr<FluxCapture> openHfe(std::unique_ptr<ByteSource> bytes, const std::string& label,
                                                   std::string& error);
// A KryoFlux set from its folder or from any file of it: the files NN.H.raw that share the
// given file's prefix (in a folder, the prefix most files share).
[[nodiscard]] std::unique_ptr<FluxCapture> openKryoFlux(const std::string& path, std::string& error);
// One stream's bytes, for a set held in memory (the fuzz target): tracks by (cylinder, head).
[[nodiscard]] std::unique_ptr<FluxCapture> kryoFluxFromStreams(
    std::map<std::pair<unsigned, unsigned>, std::vector<std::uint8_t>> streams);

// Parses one KryoFlux stream. Empty on success, else what is wrong, for the user.
[[nodiscard]] std::string parseKryoFluxStream(std::span<const std::uint8_t> stream, TrackFlux& out);

// True when the file name is a KryoFlux stream's (NN.H.raw at its end).
[[nodiscard]] bool isKryoFluxName(const std::string& path);
// True when path is a folder holding KryoFlux streams.
[[nodiscard]] bool isKryoFluxFolder(const std::string& path);

}  // namespace disk
