#pragma once
// The mapfile GNU ddrescue writes beside a rescued image, and a drive that refuses every sector
// ddrescue did not finish reading.
//
// Format: comments start with '#' at the start of a line or after a blank; the first other line
// is the status line "pos status [pass]"; then one line per area "pos size status". Numbers are
// C++ integer constants (decimal, 0x hexadecimal, leading-0 octal), as ddrescue reads them; the
// pass is decimal. Area statuses: '+' finished, '-' bad sector, '/' non-scraped, '*' non-trimmed,
// '?' non-tried.
//
// A Mapfile is also built and edited (areas marked, the status line, the sums of track 0, notes)
// and written back as ddrescue writes its own, so that ddrescue and ddrescuelog read ours.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/DiskService.h"
#include "disk/ForwardingDisk.h"

namespace disk {

struct MapArea {
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
    char status = '?';
    friend bool operator==(const MapArea&, const MapArea&) = default;
};

struct MapfileResult;

// The comment of a mapfile that says which disk it belongs to: "# Track 0 SHA-256: 0=HEX 1=HEX ...",
// the sum of each sector of track 0 (logical numbers) that read good. ddrescue and ddrescuelog
// read it as any comment.
inline constexpr std::string_view kTrackZeroTag = "Track 0 SHA-256:";

// The first comments of a written mapfile.
struct MapfileHeader {
    std::string creator;       // "# Mapfile. Created by " + creator
    std::string commandLine;   // line breaks become blanks
    std::string startTime;     // as localTimeText() gives it
};

// "2026-12-24 10:20:33", local time: the stamps of a mapfile's header.
[[nodiscard]] std::string localTimeText();

class Mapfile {
public:
    // Parses a whole mapfile. Refused: no status line; a missing or extra field; a status other
    // than those listed above; a number that is not one, negative, or beyond 2^63 - 1; an area
    // whose end passes 2^63 - 1; an area starting before the previous one ends (ddrescue writes
    // them in order and without overlap, so this is a damaged or hand-mangled file). An area of
    // size 0 is allowed and covers nothing; gaps between areas are allowed and count as unread.
    [[nodiscard]] static MapfileResult parse(std::string_view text);
    // Reads path (a regular file, 64 MiB at most) and parses it; an error names the file at its end.
    [[nodiscard]] static MapfileResult load(const std::string& path);

    // True when every byte of [pos, pos + size) lies in areas marked '+'. Bytes the map does not
    // cover are not finished. O(log n).
    [[nodiscard]] bool finished(std::uint64_t pos, std::uint64_t size) const;
    // The ranges [first, second) below size that are not finished, in order.
    [[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> unfinished(std::uint64_t size) const;

    [[nodiscard]] const std::vector<MapArea>& areas() const { return m_areas; }   // as listed
    [[nodiscard]] std::uint64_t currentPos() const { return m_currentPos; }
    [[nodiscard]] char currentStatus() const { return m_currentStatus; }
    [[nodiscard]] std::optional<unsigned> currentPass() const { return m_currentPass; }
    // The lines that are whole comments, without their '#' and trailing blanks, in order.
    [[nodiscard]] const std::vector<std::string>& comments() const { return m_comments; }
    // The sums the track 0 comments record, one per sector of track 0 below sectors (empty where
    // none); of several such comments, the last to name a sector counts.
    [[nodiscard]] std::vector<std::string> trackZero(std::size_t sectors) const;

    // Gives [pos, pos + size) the status (one of "+-/*?"), splitting the areas it cuts into and
    // joining touching areas of one status, as ddrescue keeps them. False, and nothing changed,
    // for another status or a range whose end passes 2^63 - 1; size 0 changes nothing.
    bool mark(std::uint64_t pos, std::uint64_t size, char status);
    // The status line: where the run is, what it is doing (one of "?*/-FG+") and its pass.
    void setCurrent(std::uint64_t pos, char status, unsigned pass);
    // The sums written in the track 0 comment (none written when every one is empty).
    void setTrackZero(std::vector<std::string> sums) { m_trackZero = std::move(sums); }
    // A comment line written just before the status line, where ddrescue's tools skip it.
    void addNote(std::string note) { m_notes.push_back(std::move(note)); }

    // The mapfile's text: the header, the sums of track 0, the phase ddrescue names from the
    // status line, the notes, the status line and the areas, in ddrescue's layout. The current
    // time is read now.
    [[nodiscard]] std::string text(const MapfileHeader& header) const;

private:
    struct Span {
        std::uint64_t begin, end;
    };

    std::vector<MapArea> m_areas;
    std::vector<Span> m_finished;   // '+' areas, sorted, touching ones merged
    std::uint64_t m_currentPos = 0;
    char m_currentStatus = '?';
    std::optional<unsigned> m_currentPass;
    std::vector<std::string> m_comments;
    std::vector<std::string> m_trackZero;   // by sector of track 0; empty: no sum
    std::vector<std::string> m_notes;

    void findFinished();
};

struct MapfileResult {
    std::optional<Mapfile> map;
    std::string error;   // for the user, names the line: "Fichier de correspondance illisible, ligne 7 : ..."
    explicit operator bool() const { return map.has_value(); }
};

// Reads through another drive, but a sector that overlaps any byte the map does not mark '+'
// gives kStatusCrcError and delivers nothing, as the drive gave ddrescue nothing good there.
class MapfileDisk final : public ForwardingDisk {
public:
    // mapPath is only used to tell isSource(): the map is parsed already.
    MapfileDisk(std::unique_ptr<DiskService> inner, Mapfile map, std::string mapPath = {});

    [[nodiscard]] std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                    const Geometry& geometry, std::span<std::uint8_t> out) override;
    // The inner source's track read when the map marks the whole track finished, else one
    // sector at a time so the unfinished ones fail as read() says.
    [[nodiscard]] std::uint8_t readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track,
                                         const Geometry& geometry, std::span<std::uint8_t> out,
                                         std::span<std::uint8_t> statuses) override;
    [[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> knownUnreadable(std::uint8_t drive,
                                                                                     std::uint64_t size) override;
    // The image and the mapfile both: a rebuilt file must not overwrite the user's map either.
    [[nodiscard]] bool isSource(const std::string& path) const override;
    [[nodiscard]] bool isSourceMap(const std::string& path) const override;

    [[nodiscard]] const Mapfile& map() const { return m_map; }

private:
    Mapfile m_map;
    std::string m_mapPath;
};

}  // namespace disk
