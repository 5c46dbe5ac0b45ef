#include "disk/Container.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <array>

#include "base/Translate.h"
#include "disk/CodePages.h"
#include "disk/FluxCapture.h"
#include "disk/ImageDisk.h"
#include "disk/Utf8.h"

namespace disk {

namespace {

bool startsWith(std::span<const std::uint8_t> head, std::string_view magic) {
    return head.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), head.begin(),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

std::string lowerExtension(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

struct Signature {
    std::string_view magic;
    ContainerKind kind;
    std::string_view unsupportedName;
};

// Signatures from each format's own documentation. "TD" and "td" are TeleDisk's normal and
// advanced-compression headers; "EVF\t\r\n\xff\0" opens every segment of an E01.
constexpr std::array kSignatures{
    Signature{"IMD ", ContainerKind::ImageDisk, {}},
    Signature{"TD", ContainerKind::TeleDisk, {}},
    Signature{"td", ContainerKind::TeleDisk, {}},
    Signature{"CQ\x14", ContainerKind::CopyQm, {}},
    Signature{"EXTENDED CPC DSK", ContainerKind::CpcEdsk, {}},
    Signature{"MV - CPC", ContainerKind::CpcDsk, {}},
    Signature{"ACT Apricot disk image\x1a\x04", ContainerKind::ApriDisk, {}},
    Signature{std::string_view("EVF\x09\x0d\x0a\xff\x00", 8), ContainerKind::Ewf, {}},
    Signature{"PK\x03\x04", ContainerKind::Zip, {}},
    Signature{"PK\x05\x06", ContainerKind::Zip, {}},
    Signature{std::string_view("LVF\x09\x0d\x0a\xff\x00", 8), ContainerKind::Unsupported,
              base::trNoop("EnCase logique (.L01), qui contient des fichiers et non un disque")},
    Signature{"EVF2\r\n\x81", ContainerKind::Unsupported, "Expert Witness 2 (.Ex01)"},
    Signature{"SCP", ContainerKind::Scp, {}},
    Signature{"HXCPICFE", ContainerKind::Hfe, {}},
    Signature{"HXCHFEV3", ContainerKind::Hfe, {}},
    Signature{"HXCMFM", ContainerKind::Unsupported, "HxC MFM (.MFM)"},
    Signature{"86BF", ContainerKind::Unsupported, "86Box (.86F)"},
    Signature{"CAPS", ContainerKind::Unsupported, "SPS/CAPS (.IPF)"},
    Signature{"WOZ1", ContainerKind::Unsupported, "WOZ (.WOZ)"},
    Signature{"WOZ2", ContainerKind::Unsupported, "WOZ (.WOZ)"},
    Signature{"2IMG", ContainerKind::Unsupported, "Apple 2IMG (.2MG)"},
    Signature{"\x1f\x8b", ContainerKind::Unsupported, "gzip (.GZ)"},
    Signature{"BZh", ContainerKind::Unsupported, "bzip2 (.BZ2)"},
    Signature{"\xfd\x37zXZ", ContainerKind::Unsupported, "xz (.XZ)"},
    Signature{"7z\xbc\xaf\x27\x1c", ContainerKind::Unsupported, "7-Zip (.7Z)"},
    Signature{"Rar!\x1a\x07", ContainerKind::Unsupported, "RAR (.RAR)"},
    Signature{"conectix", ContainerKind::Unsupported, base::trNoop("disque virtuel VHD (.VHD)")},
    Signature{"KDMV", ContainerKind::Unsupported, base::trNoop("disque virtuel VMDK (.VMDK)")},
    Signature{"QFI\xfb", ContainerKind::Unsupported, base::trNoop("disque virtuel QCOW (.QCOW2)")},
};

struct Extension {
    std::string_view ext;
    ContainerKind kind;
    std::string_view unsupportedName;
};

// .dsk is not here: raw images carry that name as often as CPCEMU images do, and the CPCEMU
// ones have a signature.
constexpr std::array kExtensions{
    Extension{"imd", ContainerKind::ImageDisk, {}},
    Extension{"td0", ContainerKind::TeleDisk, {}},
    Extension{"cqm", ContainerKind::CopyQm, {}},
    Extension{"cfi", ContainerKind::Cfi, {}},
    Extension{"e01", ContainerKind::Ewf, {}},
    Extension{"imz", ContainerKind::Zip, {}},
    Extension{"zip", ContainerKind::Zip, {}},
    Extension{"scp", ContainerKind::Scp, {}},
    Extension{"hfe", ContainerKind::Hfe, {}},
    Extension{"86f", ContainerKind::Unsupported, "86Box (.86F)"},
    Extension{"ipf", ContainerKind::Unsupported, "SPS/CAPS (.IPF)"},
    Extension{"woz", ContainerKind::Unsupported, "WOZ (.WOZ)"},
    Extension{"dmk", ContainerKind::Unsupported, "DMK (.DMK)"},
    Extension{"d88", ContainerKind::Unsupported, "D88 (.D88)"},
    Extension{"fdi", ContainerKind::Unsupported, "FDI (.FDI)"},
    Extension{"ex01", ContainerKind::Unsupported, "Expert Witness 2 (.Ex01)"},
    Extension{"l01", ContainerKind::Unsupported,
              base::trNoop("EnCase logique (.L01), qui contient des fichiers et non un disque")},
};

}  // namespace

ContainerType detectContainer(std::span<const std::uint8_t> head, std::string_view path) {
    for (const Signature& s : kSignatures)
        if (startsWith(head, s.magic)) return {s.kind, s.unsupportedName};
    // A KryoFlux stream opens with an out-of-band block; its name (NN.H.raw) tells it from a
    // raw image that happens to start with 0x0D.
    if (head.size() >= 2 && head[0] == 0x0D && head[1] >= 0x01 && head[1] <= 0x04 && isKryoFluxName(std::string(path)))
        return {ContainerKind::KryoFlux, {}};
    const std::string ext = lowerExtension(path);
    for (const Extension& e : kExtensions)
        if (ext == e.ext) return {e.kind, e.unsupportedName};
    return {ContainerKind::Raw, {}};
}

std::string_view containerName(ContainerKind kind) {
    switch (kind) {
    case ContainerKind::Raw: return base::trNoop("image brute");
    case ContainerKind::ImageDisk: return "ImageDisk (.IMD)";
    case ContainerKind::TeleDisk: return "TeleDisk (.TD0)";
    case ContainerKind::CopyQm: return "CopyQM (.CQM)";
    case ContainerKind::CpcDsk: return "CPCEMU (.DSK)";
    case ContainerKind::CpcEdsk: return base::trNoop("CPCEMU étendu (.DSK)");
    case ContainerKind::ApriDisk: return "ApriDisk (.DSK)";
    case ContainerKind::Cfi: return "FDCOPY (.CFI)";
    case ContainerKind::Ewf: return "Expert Witness (.E01)";
    case ContainerKind::Zip: return base::trNoop("archive ZIP (.IMZ, .ZIP)");
    case ContainerKind::Scp: return base::trNoop("capture de flux SuperCard Pro (.SCP)");
    case ContainerKind::KryoFlux: return base::trNoop("capture de flux KryoFlux (trackNN.F.raw)");
    case ContainerKind::Hfe: return "HxC (.HFE)";
    case ContainerKind::Unsupported: return base::trNoop("format non pris en charge");
    }
    return "?";
}

std::string_view containerLabel(ContainerKind kind) { return base::tr(containerName(kind).data()); }

std::string_view containerKey(ContainerKind kind) {
    switch (kind) {
    case ContainerKind::Raw: return "raw";
    case ContainerKind::ImageDisk: return "imd";
    case ContainerKind::TeleDisk: return "td0";
    case ContainerKind::CopyQm: return "cqm";
    case ContainerKind::CpcDsk: return "dsk";
    case ContainerKind::CpcEdsk: return "edsk";
    case ContainerKind::ApriDisk: return "apridisk";
    case ContainerKind::Cfi: return "cfi";
    case ContainerKind::Ewf: return "e01";
    case ContainerKind::Zip: return "zip";
    case ContainerKind::Scp: return "scp";
    case ContainerKind::KryoFlux: return "kryoflux";
    case ContainerKind::Hfe: return "hfe";
    case ContainerKind::Unsupported: return "unsupported";
    }
    return "?";
}

std::string containerText(std::span<const std::uint8_t> bytes) {
    bytes = bytes.first(std::min<std::size_t>(bytes.size(), 4096));
    // Old tools wrote their comments in the PC's code page; a newer one may have written UTF-8.
    const bool utf8 = isUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::string out;
    for (const std::uint8_t b : bytes) {
        if (b == '\r' || b == 0) continue;
        if (b == '\n' || b == '\t' || (b >= 0x20 && b < 0x7F))
            out += static_cast<char>(b);
        else if (b >= 0x80)
            utf8 ? out += static_cast<char>(b) : out += cp850ToUtf8(std::string_view(reinterpret_cast<const char*>(&b), 1));
        else
            out += '?';
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

std::optional<ImdHeader> parseImdHeader(std::span<const std::uint8_t> bytes) {
    if (!startsWith(bytes, "IMD ")) return std::nullopt;
    const auto eof = std::find(bytes.begin(), bytes.end(), std::uint8_t{0x1A});
    if (eof == bytes.end()) return std::nullopt;
    const auto text = bytes.first(static_cast<std::size_t>(eof - bytes.begin()));
    const auto lf = std::find(text.begin(), text.end(), std::uint8_t{'\n'});
    ImdHeader h;
    h.creator = containerText(text.subspan(4, static_cast<std::size_t>(lf - text.begin()) - 4));
    if (lf != text.end()) h.comment = containerText(text.subspan(static_cast<std::size_t>(lf - text.begin()) + 1));
    h.dataOffset = text.size() + 1;
    return h;
}

}  // namespace disk

namespace disk {

base::Said readSourceFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes,
                    FileIdentity* identity) {
    bytes.clear();
    // O_NONBLOCK: a FIFO put in the file's place must not block the open.
    FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen()) return openErrorSaid(path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return openErrorSaid(path, errno);
    if (!S_ISREG(st.st_mode)) return base::say(base::trNoop("%1 n'est pas un fichier ordinaire."), {path});
    if (st.st_size == 0) return base::say(base::trNoop("Le fichier image %1 est vide."), {path});
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return base::say(base::trNoop("Le fichier %1 est trop grand pour une image de disquette (%2 Mo)."),
                         {path, std::to_string(st.st_size / (1024 * 1024))});
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t delivered = 0;
    const std::uint8_t status = readAt(fd.get(), 0, bytes, delivered);
    const int err = errno;
    bytes.resize(delivered);
    if (status != kStatusOk && status != kStatusSectorNotFound)
        return base::say(base::trNoop("Lecture impossible du fichier %1 (erreur système %2)."),
                         {path, std::to_string(err)});
    if (identity) {
        if (const auto id = FileIdentity::ofFd(fd.get())) *identity = *id;
    }
    return {};
}

}  // namespace disk
