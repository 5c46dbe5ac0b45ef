#pragma once
// IBM MFM decoding of a floppy track captured as flux (or as bit cells), and the choice, for each
// sector, between the copies the revolutions of one or more captures gave.
//
// A track is decoded as one stream of every revolution in a row: a sector that crosses the
// index is then whole, and the phase-locked loop does not have to lock again at each index.
// Sectors are keyed by the physical track they were found on and by the sector number of their
// ID, never by their place on the track, so that captures whose index phase differs line up.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace disk {

// The CRC-16 of the IBM formats (CCITT polynomial 0x1021, from 0xFFFF), over bytes, going on
// from crc.
[[nodiscard]] std::uint16_t crc16Ccitt(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0xFFFF);

// Bit cells, first cell in the high bit of words[0].
struct CellStream {
    std::vector<std::uint64_t> words;
    std::size_t cells = 0;
    // Where each revolution starts, in cells (the first is 0), in order.
    std::vector<std::size_t> revolutionStarts;
    // Cell index just after every A1 A1 A1 sync (0x4489 three times), in order: the first cell
    // of the mark that follows.
    std::vector<std::size_t> syncs;
};

// Flux intervals (in ticks of tickNs) to bit cells, by a phase-locked loop that follows the
// speed of the drive: it starts from the cell length the intervals themselves suggest and keeps
// within a quarter of it. revolutionStarts are indexes into intervals.
void fluxToCells(std::span<const std::uint32_t> intervals, std::span<const std::size_t> revolutionStarts,
                 double tickNs, CellStream& out);

// The same over the 16-bit big-endian intervals of an SCP file, as they are stored (a 0 adds
// 65536 ticks to the next); revolutionStarts count 16-bit words.
void fluxToCellsBe16(std::span<const std::uint8_t> words, std::span<const std::size_t> revolutionStarts, double tickNs,
                     CellStream& out);

// Looks for the syncs of a stream whose cells came without them (HFE).
void findSyncs(CellStream& stream);

// One data field as one revolution gave it.
struct SectorCopy {
    std::uint16_t revolution = 0;   // counted from 0 across every capture pooled
    bool crcOk = false;
    bool deleted = false;           // deleted-data mark (F8, F9)
    std::uint8_t mark = 0xFB;
    bool fm = false;                // read from an FM track (its CRC starts at the mark)
    std::vector<std::uint8_t> bytes;   // the data, then its two CRC bytes
};

// What the revolutions of one track hold for one sector number.
struct SectorCopies {
    std::uint8_t sector = 0;                  // the ID's sector number
    std::uint8_t sizeCode = 2;                // the ID's, of its first good copy
    std::uint8_t idCylinder = 0, idHead = 0;  // as the first good ID gave them
    std::vector<std::uint16_t> idRevolutions; // revolutions where a good ID was seen, in order
    std::vector<SectorCopy> copies;           // data fields after a good ID, in revolution order
};

// An ID found on a track whose cylinder or head are not the track's.
struct IdMismatch {
    std::uint8_t cylinder = 0, head = 0;       // physical
    std::uint8_t idCylinder = 0, idHead = 0, idSector = 0;
    friend bool operator==(const IdMismatch&, const IdMismatch&) = default;
};

struct DecodedTrack {
    std::vector<SectorCopies> sectors;   // by sector number
    std::vector<IdMismatch> mismatches;  // one per sector number and foreign address
    std::uint16_t revolutions = 0;
};

// Every ID and data field of a stream, the IDs checked against the physical track. The track is
// MFM where any MFM ID reads, else FM where its FM marks (clock C7) give any: an FM track's cells
// come at twice its own clock, as the loop takes its shortest interval for two cells.
// An ID whose sync lies at idLimit or after is not read (the second look at a looped track).
void decodeMfm(const CellStream& stream, std::uint8_t cylinder, std::uint8_t head, DecodedTrack& out,
               std::uint16_t firstRevolution = 0, std::size_t idLimit = SIZE_MAX);

// The copies of another decoding (another capture) added to out, its revolutions numbered on.
void poolTracks(DecodedTrack& out, const DecodedTrack& more);

// The verdict on one sector.
struct SectorVerdict {
    std::uint8_t status = 0x04;        // 0 read, 0x10 no good copy (bytes delivered), 0x04 missing
    std::vector<std::uint8_t> bytes;   // the data (no CRC); empty when missing
    std::uint16_t revolutionsHeld = 0; // revolutions that gave a good ID
    std::uint16_t goodCopies = 0;      // copies whose data CRC is good
    std::int32_t firstGood = -1;       // revolution of the copy delivered, when one was good
    bool vote = false;                 // the bytes delivered came from the byte-wise vote
    bool weak = false;                 // failed copies that disagree
    bool deleted = false;
    bool noData = false;               // IDs seen, no data field after any of them
};

// The first good copy wins; with none, a byte-wise vote over three or more copies of one size
// stands if its CRC then passes; otherwise the vote's bytes (or the first copy's) go out with
// 0x10. Never a byte that no CRC vouches for as read.
[[nodiscard]] SectorVerdict chooseSector(const SectorCopies& sector);

}  // namespace disk
