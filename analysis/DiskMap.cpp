#include "analysis/DiskMap.h"

#include <algorithm>
#include <cstdio>

#include "analysis/Damage.h"
#include "analysis/Findings.h"
#include "analysis/Volume.h"
#include "base/Translate.h"

namespace analysis {

int colourEntryOf(std::uint8_t usage) {
    switch (usage) {
    case us_Libre: return 110;
    case us_Reserve: return 103;
    case us_Cache: return 107;
    case us_Racine: return 106;
    case us_FinDeChaine: return 109;
    case us_Endommage: return 111;
    case us_Alloue: return 108;
    case us_FATDefectueuse: return 105;
    case us_Amorcage: return 102;
    default: return 104;   // us_FAT1 + k, and any code the map should not hold
    }
}

std::string_view entryLabel(int entry) {
    switch (entry) {
    case 102: return base::tr("Secteur d'amorçage");
    case 103: return base::tr("Secteur réservé");
    case 104: return base::tr("Secteur de FAT");
    case 105: return base::tr("FAT défectueuse");
    case 106: return base::tr("Secteur du répertoire");
    case 107: return base::tr("Secteur caché");
    case 108: return base::tr("Secteur alloué");
    case 109: return base::tr("Fin de chaîne");
    case 110: return base::tr("Secteur libre");
    case 111: return base::tr("Secteur endommagé");
    case kUnreadableColour: return base::tr("Secteur illisible");
    default: return {};
    }
}

CellPosition DiskMap::position(std::uint16_t sector) const {
    const unsigned perCylinder = unsigned{heads} * sectorsPerTrack;
    const unsigned head = (sector / sectorsPerTrack) % heads;
    return {static_cast<std::uint16_t>(sector / perCylinder),
            static_cast<std::uint16_t>(head * (sectorsPerTrack + 1u) + sector % sectorsPerTrack)};
}

std::optional<std::uint16_t> DiskMap::sectorAt(int column, int row) const {
    if (column < 0 || row < 0 || column >= tracks || row >= rows()) return std::nullopt;
    const int band = sectorsPerTrack + 1;
    if (row % band == sectorsPerTrack) return std::nullopt;   // the gap between two heads
    const long n = static_cast<long>(column) * heads * sectorsPerTrack + static_cast<long>(row / band) * sectorsPerTrack +
                   row % band;
    if (n >= sectors) return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

const tDonneesFichier* DiskMap::owner(std::uint16_t sector) const {
    if (map == nullptr || sector >= map->size()) return nullptr;
    return (*map)[sector].FichierHote;
}

DiskMap diskMap(const Volume& f, const Findings& found, Copy copy, const std::vector<std::uint16_t>& unreadable) {
    DiskMap m;
    m.copy = copy;
    m.map = mapOf(found, copy);
    m.tree = treeOf(found, copy);
    const auto& row = f.F();
    // A custom row may hold zeros: one cell per column then, never a division by zero.
    m.heads = std::max<std::uint16_t>(row[disk::id_NbFaces], 1);
    m.sectorsPerTrack = std::max<std::uint16_t>(row[disk::id_NbSecteursPiste], 1);
    m.sectors = static_cast<std::uint16_t>(std::min<std::size_t>(f.NbSecteurs, disk::kMapRecords));
    const unsigned perCylinder = unsigned{m.heads} * m.sectorsPerTrack;
    m.tracks = static_cast<std::uint16_t>((m.sectors + perCylinder - 1) / perCylinder);
    m.entry.resize(m.sectors);
    m.unreadable.assign(m.sectors, false);
    for (std::uint16_t n = 0; n < m.sectors; ++n) {
        const int e = colourEntryOf(m.map != nullptr ? (*m.map)[n].Utilisation : std::uint8_t{us_Libre});
        m.entry[n] = static_cast<std::uint8_t>(e);
        ++m.counts[static_cast<std::size_t>(e - 102)];
    }
    for (const std::uint16_t n : unreadable) {
        if (n >= m.sectors || m.unreadable[n]) continue;
        m.unreadable[n] = true;
        ++m.counts[kUnreadableColour - 102];
    }
    m.lateRead.assign(m.sectors, 0);
    const std::uint32_t bytes = row[disk::id_NbOctetsSecteur];
    if (f.Disque != nullptr && bytes > 0)
        for (const disk::DiskService::LateRead& r : f.Disque->knownLateReads(f.Lecteur, std::uint64_t{m.sectors} * bytes))
            for (std::uint64_t n = r.begin / bytes; n * bytes < r.end && n < m.sectors; ++n)
                m.lateRead[static_cast<std::size_t>(n)] = r.vote ? 2 : 1;
    return m;
}

DiskMap diskMap(const Volume& f, const Findings& found, Copy copy) {
    return diskMap(f, found, copy, knownUnreadableSectors(f));
}

namespace {

void collectLongPaths(const tRepertoire& r, const std::string& prefix,
                      std::unordered_map<const tDonneesFichier*, std::string>& out) {
    out.emplace(&r.Donnees, prefix.empty() ? "/" : prefix);
    const auto part = [](const tDonneesFichier& d) { return d.longName.empty() ? nodeName(d) : d.longName; };
    for (const auto& fi : r.Fichiers) out.emplace(&fi->Donnees, prefix + "/" + part(fi->Donnees));
    // Depth is bounded by the tree builder, so plain recursion is safe here.
    for (const auto& d : r.SousRepertoires) collectLongPaths(*d, prefix + "/" + part(d->Donnees), out);
}

void appendXml(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // XML 1.0 admits no control characters but tab and line ends, even escaped.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += '?';
            else
                out += c;
        }
    }
}

void appendColour(std::string& out, tCouleur c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<unsigned>(c & 0xFF), static_cast<unsigned>((c >> 8) & 0xFF),
                  static_cast<unsigned>((c >> 16) & 0xFF));
    out += buf;
}

}  // namespace

std::unordered_map<const tDonneesFichier*, std::string> longPaths(const tRepertoire& root) {
    std::unordered_map<const tDonneesFichier*, std::string> out;
    collectLongPaths(root, "", out);
    return out;
}

std::string physicalPosition(const DiskMap& m, std::uint16_t sector) {
    const unsigned perCylinder = unsigned{m.heads} * m.sectorsPerTrack;
    return base::format(base::tr("face %1, piste %2, secteur %3"),
                        {std::to_string((sector / m.sectorsPerTrack) % m.heads), std::to_string(sector / perCylinder),
                         std::to_string(sector % m.sectorsPerTrack + 1)});
}

std::string diskMapSvg(const DiskMap& m, const tOptionsDlgRecup& colours) {
    // Cells of 10 units with a gap of 2, the head labels on the left, the legend below.
    constexpr int kPitch = 12, kCell = 10, kLeft = 60, kTop = 24, kLegendLine = 18;
    const int width = std::max(kLeft + m.tracks * kPitch + 10, 420);
    const int mapBottom = kTop + m.rows() * kPitch;
    const int height = mapBottom + 16 + static_cast<int>(kMapEntries.size()) * kLegendLine + 8;
    std::unordered_map<const tDonneesFichier*, std::string> paths;
    if (m.tree != nullptr) paths = longPaths(*m.tree);

    std::string out;
    out.reserve(std::size_t{m.sectors} * 150 + 4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
           ' ' + std::to_string(height) + "\" font-family=\"sans-serif\" font-size=\"11\">\n<title>";
    // The texts are the reader's language; the data- attributes are for programs and never change.
    appendXml(out, base::format(base::tr("Carte de la disquette : %1"), {base::tr(copyName(m.copy).data())}));
    out += "</title>\n";
    const char* const sidePattern = base::tr("Face %1");
    for (std::uint16_t h = 0; h < m.heads; ++h) {
        out += "<text x=\"4\" y=\"" + std::to_string(kTop + h * (m.sectorsPerTrack + 1) * kPitch + 10) + "\">";
        appendXml(out, base::format(sidePattern, {std::to_string(h)}));
        out += "</text>\n";
    }
    for (std::uint16_t t = 0; t < m.tracks; t += 10)
        out += "<text x=\"" + std::to_string(kLeft + t * kPitch) + "\" y=\"16\">" + std::to_string(t) + "</text>\n";

    std::string colourOf[24];
    for (int e = 102; e <= kUnreadableColour; ++e) appendColour(colourOf[e - 102], colours[e]);
    const std::string& bad = colourOf[kUnreadableColour - 102];
    const char* const cellPattern = base::tr("Secteur n° %1 (%2) : %3");
    const char* const unreadableNote = base::tr("illisible");
    const char* const laterNote = base::tr("lu à une révolution suivante");
    const char* const voteNote = base::tr("lu par vote entre révolutions");
    for (std::uint16_t n = 0; n < m.sectors; ++n) {
        const CellPosition p = m.position(n);
        const std::string x = std::to_string(kLeft + p.column * kPitch), y = std::to_string(kTop + p.row * kPitch);
        const int e = m.entry[n];
        const std::uint8_t late = n < m.lateRead.size() ? m.lateRead[n] : 0;
        out += "<g><title>";
        appendXml(out, base::format(cellPattern, {std::to_string(n), physicalPosition(m, n), entryLabel(e)}));
        if (m.unreadable[n]) appendXml(out, ", " + std::string(unreadableNote));
        if (late == 1) appendXml(out, ", " + std::string(laterNote));
        if (late == 2) appendXml(out, ", " + std::string(voteNote));
        if (const tDonneesFichier* o = m.owner(n)) {
            const auto it = paths.find(o);
            if (it != paths.end()) {
                out += ", ";
                appendXml(out, it->second);
            }
        }
        out += "</title><rect data-sector=\"" + std::to_string(n) + "\" x=\"" + x + "\" y=\"" + y + "\" width=\"10\" height=\"10\" fill=\"" +
               colourOf[e - 102] + '"';
        if (m.unreadable[n]) out += " data-unreadable=\"1\" stroke=\"" + bad + "\" stroke-width=\"1\"";
        if (late) out += late == 2 ? " data-recovered=\"vote\"" : " data-recovered=\"later\"";
        out += "/>";
        if (late) {
            const int x0 = kLeft + p.column * kPitch, y0 = kTop + p.row * kPitch;
            out += "<circle cx=\"" + std::to_string(x0 + 3) + "\" cy=\"" + std::to_string(y0 + 3) + "\" r=\"2\" fill=\"" + bad + "\"/>";
        }
        if (m.unreadable[n]) {
            const int x0 = kLeft + p.column * kPitch, y0 = kTop + p.row * kPitch;
            out += "<polygon points=\"" + std::to_string(x0 + kCell) + ',' + std::to_string(y0) + ' ' + std::to_string(x0 + kCell) +
                   ',' + std::to_string(y0 + kCell) + ' ' + std::to_string(x0) + ',' + std::to_string(y0 + kCell) +
                   "\" fill=\"" + bad + "\"/>";
        }
        out += "</g>\n";
    }
    int y = mapBottom + 16;
    for (const int e : kMapEntries) {
        out += "<g class=\"legend\"><rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(y) +
               "\" width=\"10\" height=\"10\" fill=\"" + colourOf[e - 102] + "\"/><text x=\"" + std::to_string(kLeft + 16) +
               "\" y=\"" + std::to_string(y + 9) + "\">";
        appendXml(out, base::format(base::tr("%1 : %2"), {entryLabel(e), std::to_string(m.count(e))}));
        out += "</text></g>\n";
        y += kLegendLine;
    }
    out += "</svg>\n";
    return out;
}

}  // namespace analysis
