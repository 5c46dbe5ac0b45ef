#pragma once
// Disk image containers: which one a file is (by its first bytes, then by its name), what each
// one tells about itself, and the bits of their headers that we read ourselves.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Said.h"

namespace disk {

enum class ContainerKind : std::uint8_t {
    Raw,          // a plain sector dump: .img, .ima, .dsk, .vfd, a flux tool's output
    ImageDisk,    // .IMD
    TeleDisk,     // .TD0
    CopyQm,       // .CQM
    CpcDsk,       // CPCEMU .DSK
    CpcEdsk,      // extended CPCEMU .DSK
    ApriDisk,     // .DSK of the Apricot tools
    Cfi,          // .CFI (FDCOPY), no signature: known by its name only
    Ewf,          // Expert Witness .E01
    Zip,          // .IMZ, .ZIP holding one image
    Scp,          // SuperCard Pro flux capture
    KryoFlux,     // KryoFlux stream set, trackNN.H.raw
    Hfe,          // HxC .HFE, versions 1 and 3
    Unsupported,  // a container we recognise but cannot read
};

struct ContainerType {
    ContainerKind kind = ContainerKind::Raw;
    std::string_view unsupportedName;   // for Unsupported: "HxC MFM (.MFM)", in French (base::tr() shows it)
};

// How many leading bytes detectContainer() looks at.
inline constexpr std::size_t kContainerProbeBytes = 32;

// The content decides first: "IMD ", "TD"/"td", "CQ\x14", the two CPCEMU headers, the ApriDisk
// header, the EWF signature, the ZIP signature, and the signatures of formats we cannot read.
// Then the name: .imd, .td0, .cqm, .cfi, .e01, .imz, .zip, and the names of unreadable formats.
// Anything else is a raw image, as every file always was.
[[nodiscard]] ContainerType detectContainer(std::span<const std::uint8_t> head, std::string_view path);

// The name, "ImageDisk (.IMD)", "image brute": containerName() in French whatever the language, as
// the JSON's "container_name" writes it; containerLabel() in the language shown. For JSON: "imd".
[[nodiscard]] std::string_view containerName(ContainerKind kind);
[[nodiscard]] std::string_view containerLabel(ContainerKind kind);
[[nodiscard]] std::string_view containerKey(ContainerKind kind);

// The container's own idea of the disk, which may differ from what the boot sector says.
struct ContainerGeometry {
    std::uint16_t cylinders = 0;
    std::uint16_t heads = 0;
    std::uint16_t sectorsPerTrack = 0;
    std::uint16_t bytesPerSector = 0;
    friend bool operator==(const ContainerGeometry&, const ContainerGeometry&) = default;
};

// What a container says about itself, for `info` and the window. comment, creator and damage each
// hold the text as the JSON writes it whatever the language (.french: the container's own words,
// and ours, an E01's field labels or the damage, in French) and as the screen shows it (.shown).
struct ContainerInfo {
    ContainerKind kind = ContainerKind::Raw;
    std::optional<ContainerGeometry> geometry;
    base::Said comment;       // UTF-8
    base::Said creator;       // the program that wrote it, when the container names it (UTF-8)
    std::string member;       // for a zip: the name of the image inside
    ContainerKind memberKind = ContainerKind::Raw;
    base::Said damage;        // when the container is cut or damaged but partly read
};

// Implemented by the backends that read a container, so the front ends can show what it says.
class ContainerSource {
public:
    virtual ~ContainerSource() = default;
    [[nodiscard]] virtual ContainerInfo containerInfo() const = 0;
};

// The header of an ImageDisk file: "IMD <version>: <date> <time>\r\n", then a comment ended by
// 0x1A. Returns nothing when the bytes do not start with "IMD " or the 0x1A is missing.
struct ImdHeader {
    std::string creator;        // what follows "IMD " on the first line, as text
    std::string comment;        // CR LF turned into LF
    std::size_t dataOffset = 0; // first byte after the 0x1A
};
[[nodiscard]] std::optional<ImdHeader> parseImdHeader(std::span<const std::uint8_t> bytes);

// Bytes from a container as UTF-8 the user can read: kept as they are when they are UTF-8, else
// read as the PC's code page; tabs and line feeds kept, other control bytes as '?', carriage
// returns dropped. Cut at 4096 bytes: a comment is a few lines.
[[nodiscard]] std::string containerText(std::span<const std::uint8_t> bytes);

}  // namespace disk

namespace disk {

struct FileIdentity;

// Reads a whole regular file, read-only, into bytes: at most maxBytes, else refused. Returns an
// empty text on success, else a reason for the user naming the path. identity gets the file's.
[[nodiscard]] base::Said readSourceFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes,
                                  FileIdentity* identity = nullptr);

}  // namespace disk
