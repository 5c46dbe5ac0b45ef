#include "recovery/BodyFile.h"

#include "disk/Bytes.h"

namespace recovery {

std::string bodyFileOf(analysis::Volume& f, analysis::Findings& found, const ArchiveOptions& options) {
    std::shared_ptr<const analysis::DeletedAndLost> deleted;
    const ArchiveWalk w = walkTree(f, found, options, deleted);
    std::string out;
    out.reserve(w.nodes.size() * 96 + 256);
    const auto seconds = [](const std::optional<std::time_t>& t) { return std::to_string(t.value_or(0)); };
    for (const ArchiveNode& n : w.nodes) {
        out += "0|/";
        // '|' would split the line: fls leaves it in the name too, and FAT names cannot hold it.
        out += n.path;
        if (n.deleted) out += " (deleted)";
        out += '|' + std::to_string(n.inode) + '|' + (n.directory ? "d/drwxrwxrwx" : "r/rrwxrwxrwx") + "|0|0|" +
               std::to_string(n.size) + '|' + seconds(accessTime(*n.d)) + '|' +
               seconds(modificationTime(*n.d)) + "|0|" + seconds(creationTime(*n.d)) + '\n';
    }
    // fls's virtual files, numbered after the last inode the disk's sectors can hold.
    if (w.bytesPerSector > 0 && f.NbSecteurs > w.rootStart) {
        const std::uint64_t first = static_cast<std::uint64_t>(f.NbSecteurs - w.rootStart) * (w.bytesPerSector / 32) + 3;
        const auto& F = f.F();
        const std::uint64_t fatBytes = std::uint64_t{F[disk::id_NbSecteursFAT]} * w.bytesPerSector;
        out += "0|/$MBR|" + std::to_string(first) + "|v/v---------|0|0|" + std::to_string(w.bytesPerSector) + "|0|0|0|0\n";
        for (unsigned k = 1; k <= 2; ++k)
            out += "0|/$FAT" + std::to_string(k) + '|' + std::to_string(first + k) + "|v/v---------|0|0|" +
                   std::to_string(fatBytes) + "|0|0|0|0\n";
        out += "0|/$OrphanFiles|" + std::to_string(first + 3) + "|V/V---------|0|0|0|0|0|0|0\n";
    }
    return out;
}

}  // namespace recovery
