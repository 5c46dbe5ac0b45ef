#include "disk/SourceFactory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/Translate.h"
#include "disk/EwfDisk.h"
#include "disk/FillerDisk.h"
#include "disk/Formats.h"
#include "disk/FluxCapture.h"
#include "disk/FluxDisk.h"
#include "disk/ImdDisk.h"
#include "disk/LibdskDisk.h"
#include "disk/MemoryImage.h"
#include "disk/ZipDisk.h"

namespace disk {

namespace {

OpenedSource refusedSource(std::string why) {
    OpenedSource s;
    s.error = std::move(why);
    return s;
}

OpenedSource fluxSource(std::unique_ptr<FluxCapture> capture, std::optional<FileIdentity> source) {
    std::vector<std::unique_ptr<FluxCapture>> captures;
    captures.push_back(std::move(capture));
    auto d = std::make_unique<FluxDisk>(std::move(captures), source);
    OpenedSource s;
    s.container = d.get();
    s.flux = d.get();
    s.disk = std::move(d);
    return s;
}

std::string unsupportedText(const std::string& label, std::string_view name) {
    return base::format(base::tr("Le fichier %1 est une image au format %2 : Dravine ne sait pas lire ce format."),
                        {label, base::tr(std::string(name).c_str())});
}

}  // namespace

OpenedSource openImageBytes(std::vector<std::uint8_t> bytes, const std::string& label,
                            std::optional<FileIdentity> source, const SourceOptions& options, const std::string& name,
                            bool insideZip) {
    const ContainerType type =
        detectContainer(std::span(bytes).first(std::min(bytes.size(), kContainerProbeBytes)), name);
    OpenedSource s;
    switch (type.kind) {
    case ContainerKind::Raw: {
        s.rawSize = bytes.size();
        auto image = std::make_unique<MemoryImageDisk>(std::move(bytes), source);
        const MemoryImageDisk* held = image.get();
        auto filler = std::make_unique<FillerDisk>(
            std::move(image), options.fillerUnreadable, [held](std::uint64_t offset, std::span<std::uint8_t> out) {
                const auto& b = held->bytes();
                if (offset >= b.size()) return std::size_t{0};
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), b.size() - offset));
                std::memcpy(out.data(), b.data() + offset, n);
                return n;
            });
        s.filler = filler.get();
        s.disk = std::move(filler);
        return s;
    }
    case ContainerKind::Unsupported:
        return refusedSource(unsupportedText(label, type.unsupportedName));
    case ContainerKind::Ewf:
        return refusedSource(base::format(
            base::tr("Le fichier %1 est une image Expert Witness (.E01) : elle se lit telle quelle, pas dans une archive."), {label}));
    case ContainerKind::Zip: {
        if (insideZip)
            return refusedSource(base::format(base::tr("L'archive %1 contient une autre archive : Dravine ne la lit pas."), {label}));
        ZipMember member;
        if (std::string why = unzipSingleImage(bytes, label, LibdskDisk::kMaxBytes, member); !why.empty())
            return refusedSource(why);
        bytes = {};
        const ContainerKind memberKind =
            detectContainer(std::span(member.bytes).first(std::min(member.bytes.size(), kContainerProbeBytes)),
                            member.name)
                .kind;
        OpenedSource inner =
            openImageBytes(std::move(member.bytes), label + " (" + member.name + ")", source, options, member.name, true);
        if (!inner.disk) return inner;
        s.filler = inner.filler;
        s.rawSize = inner.rawSize;
        auto zip = std::make_unique<ZipDisk>(std::move(inner.disk), inner.container, member.name, memberKind, source);
        s.container = zip.get();
        s.disk = std::move(zip);
        return s;
    }
    case ContainerKind::Scp:
    case ContainerKind::Hfe:
    case ContainerKind::KryoFlux: {
        std::string why;
        std::unique_ptr<FluxCapture> capture;
        if (type.kind == ContainerKind::Scp)
            capture = openScp(memoryBytes(std::move(bytes)), label, why);
        else if (type.kind == ContainerKind::Hfe)
            capture = openHfe(memoryBytes(std::move(bytes)), label, why);
        else
            capture = kryoFluxFromStreams({{{0u, 0u}, std::move(bytes)}});
        if (!capture) return refusedSource(why);
        return fluxSource(std::move(capture), source);
    }
    case ContainerKind::ImageDisk: {
        auto opened = ImdDisk::fromBytes(std::move(bytes), label, source);
        if (!opened) return refusedSource(opened.error);
        s.container = opened.disk.get();
        s.disk = std::move(opened.disk);
        return s;
    }
    default: {
        auto opened = LibdskDisk::fromBytes(std::move(bytes), type.kind, label);
        if (!opened) return refusedSource(opened.error);
        s.container = opened.disk.get();
        s.disk = std::move(opened.disk);
        return s;
    }
    }
}

OpenedSource openImageFile(const std::string& path, const SourceOptions& options,
                           std::shared_ptr<const std::vector<std::uint8_t>> held) {
    // A KryoFlux set is a folder of streams, one a track.
    if (isKryoFluxFolder(path)) {
        std::string why;
        auto capture = openKryoFlux(path, why);
        if (!capture) return refusedSource(why);
        return fluxSource(std::move(capture), std::nullopt);
    }
    // Look at the first bytes through the plain image backend: it refuses directories, FIFOs and
    // empty files in its own words, and a raw image is then read from the file, not from memory.
    auto image = ImageDisk::open(path);
    if (!image) return refusedSource(image.error);
    std::array<std::uint8_t, kContainerProbeBytes> head{};
    std::size_t got = 0;
    if (held) {
        got = std::min(held->size(), head.size());
        std::copy_n(held->begin(), got, head.begin());
    } else {
        FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!fd.isOpen()) return refusedSource(openErrorText(path, errno));
        (void)readAt(fd.get(), 0, head, got);
    }
    const ContainerType type = detectContainer(std::span(head).first(got), path);
    OpenedSource s;
    switch (type.kind) {
    case ContainerKind::Raw: {
        if (held) {
            s.rawSize = held->size();
            image.disk->hold(held);
            auto filler = std::make_unique<FillerDisk>(
                std::move(image.disk), options.fillerUnreadable,
                [held, stop = options.stop](std::uint64_t offset, std::span<std::uint8_t> out) {
                    if ((stop && stop()) || offset >= held->size()) return std::size_t{0};
                    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), held->size() - offset));
                    std::copy_n(held->begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
                    return n;
                });
            s.filler = filler.get();
            s.disk = std::move(filler);
            return s;
        }
        struct stat st {};
        s.rawSize = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        auto filler = std::make_unique<FillerDisk>(
            std::move(image.disk), options.fillerUnreadable,
            [path, fd = std::make_shared<FileHandle>(), stop = options.stop](std::uint64_t offset, std::span<std::uint8_t> out) {
                if (stop && stop()) return std::size_t{0};
                if (!fd->isOpen()) *fd = FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
                std::size_t delivered = 0;
                if (fd->isOpen()) (void)readAt(fd->get(), offset, out, delivered);
                return delivered;
            });
        s.filler = filler.get();
        s.disk = std::move(filler);
        return s;
    }
    case ContainerKind::Unsupported:
        return refusedSource(unsupportedText(path, type.unsupportedName));
    case ContainerKind::Scp:
    case ContainerKind::Hfe:
    case ContainerKind::KryoFlux: {
        // Read a track at a time from the file: a capture is tens of megabytes.
        std::string why;
        std::unique_ptr<FluxCapture> capture;
        if (type.kind == ContainerKind::KryoFlux) {
            capture = openKryoFlux(path, why);
        } else if (auto bytes = fileBytes(path, why)) {
            capture = type.kind == ContainerKind::Scp ? openScp(std::move(bytes), path, why)
                                                      : openHfe(std::move(bytes), path, why);
        }
        if (!capture) return refusedSource(why);
        return fluxSource(std::move(capture), FileIdentity::ofPath(path));
    }
    case ContainerKind::Ewf: {
        auto opened = EwfDisk::open(path);
        if (!opened) return refusedSource(opened.error);
        s.container = opened.disk.get();
        s.disk = std::move(opened.disk);
        return s;
    }
    default: {
        std::vector<std::uint8_t> bytes;
        FileIdentity identity;
        if (base::Said why = readSourceFile(path, LibdskDisk::kMaxBytes, bytes, &identity); !why.empty())
            return refusedSource(why.shown);
        return openImageBytes(std::move(bytes), path, identity, options, path);
    }
    }
}

}  // namespace disk
