#pragma once
// A zip that holds one floppy image: its member unpacked into memory, and the source that reads
// the member through its own backend and says what the zip holds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disk/Container.h"
#include "disk/ForwardingDisk.h"
#include "disk/ImageDisk.h"

namespace disk {

// The one image a zip holds, unpacked into memory.
struct ZipMember {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Unpacks the only file of a zip (folders aside) into memory, at most maxBytes. Refused, naming
// label: no file, more than one, an encrypted or damaged member, a member
// larger than maxBytes (what a zip bomb claims or turns out to be), a CRC that does not match.
[[nodiscard]] std::string unzipSingleImage(std::span<const std::uint8_t> zip, const std::string& label,
                                           std::size_t maxBytes, ZipMember& member);

// A zip's image: reads through the backend of the image inside, says what the zip holds.
class ZipDisk final : public ForwardingDisk, public ContainerSource {
public:
    ZipDisk(std::unique_ptr<DiskService> inner, const ContainerSource* innerContainer, std::string member,
            ContainerKind memberKind, std::optional<FileIdentity> source);

    // The zip itself, and what the member's backend reads from.
    [[nodiscard]] bool isSource(const std::string& path) const override;
    [[nodiscard]] ContainerInfo containerInfo() const override;

private:
    const ContainerSource* m_innerContainer;
    std::string m_member;
    ContainerKind m_memberKind;
    std::optional<FileIdentity> m_source;
};

}  // namespace disk
