#pragma once
// Which backend an image file is read with: found from its content (then its name), for a raw
// image, a floppy container, an E01, a flux capture or a zip holding one of them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/Container.h"
#include "disk/DiskService.h"
#include "disk/ImageDisk.h"

namespace disk {

class FillerDisk;
class FluxDisk;

// An image file opened with the backend its content (then its name) calls for.
struct OpenedSource {
    std::unique_ptr<DiskService> disk;
    const ContainerSource* container = nullptr;   // inside disk, for a container
    FillerDisk* filler = nullptr;                 // inside disk, for a raw image
    FluxDisk* flux = nullptr;                     // inside disk, for a flux capture
    std::uint64_t rawSize = 0;                    // a raw image's size in bytes, 0 for a container
    std::string error;                            // for the user, names the file; set when disk is null
};

struct SourceOptions {
    bool fillerUnreadable = true;
    // Once it says so, a raw image's whole-image passes (the filler's count) read nothing more.
    std::function<bool()> stop;
};

// Opens path (a regular file) read-only as a raw image, a floppy container, an E01 or a zip
// holding one image. An unknown container is refused with a message that names its format.
// held: the file's bytes, already read whole by the caller (DriveTable::holdBytes); a raw image is
// then read from them, never from the file again.
[[nodiscard]] OpenedSource openImageFile(const std::string& path, const SourceOptions& options = {},
                                         std::shared_ptr<const std::vector<std::uint8_t>> held = {});
// The same over bytes already read (a zip's member, a fuzz input): label names them in messages,
// name is the file name whose extension counts when the content has no signature.
[[nodiscard]] OpenedSource openImageBytes(std::vector<std::uint8_t> bytes, const std::string& label,
                                          std::optional<FileIdentity> source, const SourceOptions& options,
                                          const std::string& name, bool insideZip = false);

}  // namespace disk
