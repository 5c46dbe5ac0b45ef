#include "recovery/Manifest.h"

#include <charconv>
#include <vector>

#include "base/Translate.h"

namespace recovery {
namespace {

using nlohmann::json;

std::optional<FileStatus> statusFromName(std::string_view s) {
    for (const FileStatus st : {FileStatus::Intact, FileStatus::Damaged, FileStatus::ChainCut, FileStatus::CrossLinked,
                                FileStatus::Skipped})
        if (statusName(st) == s) return st;
    return std::nullopt;
}

std::string_view onBadName(OnBad o) {
    switch (o) {
    case OnBad::Keep: return "keep";
    case OnBad::Skip: return "skip";
    case OnBad::Mark: return "mark";
    }
    return "keep";
}

// The manifest's JSON and the journal's lines written as they go, byte for byte what the json
// library dumps (its keys in order, a tab an indent): building the whole document first cost
// more than everything else a run of a thousand small files does.
class JsonText {
public:
    JsonText(std::string& out, bool indented) : m_out(out), m_indented(indented) {}

    JsonText& open(char bracket) {
        element();
        m_out += bracket;
        m_counts.push_back(0);
        return *this;
    }
    JsonText& close(char bracket) {
        const bool empty = m_counts.back() == 0;
        m_counts.pop_back();
        if (!empty) newline(m_counts.size());
        m_out += bracket;
        return *this;
    }
    JsonText& key(std::string_view k) {
        element();
        m_out += '"';
        m_out += k;   // the keys are plain ASCII
        m_out += m_indented ? "\": " : "\":";
        m_afterKey = true;
        return *this;
    }
    JsonText& string(std::string_view s) {
        element();
        const bool plain = std::all_of(s.begin(), s.end(), [](char ch) {
            const auto b = static_cast<unsigned char>(ch);
            return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
        });
        if (plain) {
            m_out += '"';
            m_out += s;
            m_out += '"';
        } else {
            m_out += json(std::string(s)).dump();   // escapes, and refuses what is not UTF-8, as the library does
        }
        return *this;
    }
    JsonText& number(std::uint64_t v) {
        element();
        char buf[24];
        const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
        m_out.append(buf, end);
        return *this;
    }
    JsonText& boolean(bool v) {
        element();
        m_out += v ? "true" : "false";
        return *this;
    }
    JsonText& null() {
        element();
        m_out += "null";
        return *this;
    }
    JsonText& optionalString(const std::string& s) { return s.empty() ? null() : string(s); }

private:
    // Before a value: after a key nothing; else a comma after the first of its container, and the line.
    void element() {
        if (m_afterKey) {
            m_afterKey = false;
            return;
        }
        if (m_counts.empty()) return;
        if (m_counts.back()++ != 0) m_out += ',';
        newline(m_counts.size());
    }
    void newline(std::size_t depth) {
        if (!m_indented) return;
        m_out += '\n';
        m_out.append(depth, '\t');
    }

    std::string& m_out;
    bool m_indented;
    bool m_afterKey = false;
    std::vector<std::size_t> m_counts;   // values written in each open container
};

void writeFileJson(JsonText& w, const RecoveredFile& r) {
    w.open('{');
    w.key("bad_sectors").open('[');
    for (const auto s : r.badSectors) w.number(s);
    w.close(']');
    w.key("bytes_written").number(r.written);
    w.key("filled").open('[');
    for (const auto& [from, to] : r.filled) w.open('[').number(from).number(to).close(']');
    w.close(']');
    if (!r.guess.empty()) w.key("guess").string(r.guess);
    w.key("long_name").optionalString(r.longName);
    w.key("mtime");
    if (r.mtime) w.string(*r.mtime);
    else w.null();
    if (r.mtimeInvalid) w.key("mtime_invalid").boolean(true);
    w.key("mtime_iso");
    if (r.mtime) w.string(*r.mtime);
    else w.null();
    w.key("name").string(r.name);
    w.key("path").string(r.path);
    if (!r.recordedReason.empty()) w.key("reason").string(r.recordedReason);
    if (r.renamed) w.key("renamed").boolean(true);
    w.key("sha256").optionalString(r.sha256);
    w.key("size").number(r.size);
    w.key("status").string(statusName(r.status));
    w.key("unreadable_sectors").open('[');
    for (const auto s : r.badSectors) w.number(s);
    w.close(']');
    w.close('}');
}

std::string rangesText(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
    std::string out;
    for (const auto& [from, to] : ranges) {
        if (!out.empty()) out += ", ";
        out += std::to_string(from) + "-" + std::to_string(to - 1);
    }
    return out;
}

}  // namespace

std::string copyLabel(const std::string& copy) { return copy == "merged" ? std::string(base::tr("FAT fusionnée")) : "FAT " + copy; }

std::string journalLine(const RecoveredFile& file) {
    std::string line;
    JsonText w(line, false);
    writeFileJson(w, file);
    line += '\n';
    return line;
}

std::optional<RecoveredFile> fileFromJson(const json& j) {
    try {
        RecoveredFile r;
        r.path = j.at("path").get<std::string>();
        r.name = j.at("name").get<std::string>();
        if (j.at("long_name").is_string()) r.longName = j.at("long_name").get<std::string>();
        r.size = j.at("size").get<std::uint32_t>();
        if (j.at("mtime").is_string()) r.mtime = j.at("mtime").get<std::string>();
        const auto status = statusFromName(j.at("status").get<std::string>());
        if (!status) return std::nullopt;
        r.status = *status;
        r.badSectors = j.at("bad_sectors").get<std::vector<std::uint16_t>>();
        for (const auto& range : j.at("filled")) r.filled.emplace_back(range.at(0).get<std::uint64_t>(), range.at(1).get<std::uint64_t>());
        if (j.at("sha256").is_string()) r.sha256 = j.at("sha256").get<std::string>();
        r.renamed = j.value("renamed", false);
        r.mtimeInvalid = j.value("mtime_invalid", false);
        r.written = j.value("bytes_written", std::uint64_t{r.size});
        r.guess = j.value("guess", "");
        return r;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::string manifestJsonText(const ManifestHead& c, const RecoveryResult& r, bool complete) {
    std::string out;
    out.reserve(512 + r.files.size() * 384);
    JsonText w(out, true);
    w.open('{');
    w.key("complete").boolean(complete);
    w.key("fat").string(c.source.copy);
    w.key("fat_copy").string(c.source.copy);
    w.key("files").open('[');
    for (const auto& file : r.files) writeFileJson(w, file);
    w.close(']');
    w.key("folder").string(c.source.folder);
    w.key("incomplete_folders").open('[');
    for (const auto& folder : r.incompleteFolders) {
        w.open('{');
        w.key("bad_sectors").open('[');
        for (const auto s : folder.badSectors) w.number(s);
        w.close(']');
        w.key("path").string(folder.path);
        w.key("status").string(folder.crossLinked ? "cross_linked" : "incomplete");
        w.close('}');
    }
    w.close(']');
    w.key("on_bad").string(onBadName(c.onBad));
    w.key("source").string(c.source.source);
    if (!complete) w.key("stopped").string(c.stop.empty() ? "la récupération est en cours ou a été arrêtée brutalement" : c.stop.french);
    w.close('}');
    out += '\n';
    return out;
}

std::string manifestText(const ManifestHead& c, const RecoveryResult& r, bool complete) {
    using base::format;
    using base::tr;
    std::string out = format(tr("Récupération de %1 (%2, dossier %3) vers %4"),
                             {c.source.source, copyLabel(c.source.copy), c.source.folder, c.destination}) +
                      "\n";
    // Each remark after the file is "; what was found", in the order below.
    const auto add = [](std::string& line, std::string_view remark) { line = format(tr("%1 ; %2"), {line, remark}); };
    const auto sectors = [](const std::vector<std::uint16_t>& list) {
        std::string numbers;
        for (const auto s : list) numbers += " " + std::to_string(s);
        return format(tr("secteurs illisibles :%1"), {numbers});
    };
    for (const auto& file : r.files) {
        const std::string size = format(base::trn("%1 octet", "%1 octets", file.size), {std::to_string(file.size)});
        std::string line = file.renamed ? format(tr("%1 : %2 (%3, nom d'origine %4)"),
                                                 {statusLabel(file.status), file.path, size, file.longName.empty() ? file.name : file.longName})
                                        : format(tr("%1 : %2 (%3)"), {statusLabel(file.status), file.path, size});
        if (!file.badSectors.empty()) add(line, sectors(file.badSectors));
        if (!file.filled.empty()) add(line, format(tr("octets non lus : %1"), {rangesText(file.filled)}));
        if (!file.guess.empty())
            add(line, format(tr("fichier effacé, secteurs supposés (%1)"),
                             {file.guess == "contiguous" ? tr("suite intacte") : file.guess == "partial" ? tr("suite partielle") : tr("écrasé")}));
        if (!file.reason.empty()) add(line, file.reason);
        out += line + "\n";
    }
    for (const auto& folder : r.incompleteFolders) {
        if (folder.crossLinked) {
            out += format(tr("dossier croisé : %1 ; ses secteurs sont aussi ceux d'un autre dossier, dont les entrées ne sont écrites qu'une fois"),
                          {folder.path}) +
                   "\n";
            continue;
        }
        std::string line = format(tr("dossier incomplet : %1"), {folder.path});
        if (folder.badSectors.empty()) {
            add(line, tr("sa lecture s'est arrêtée avant sa fin (limite de lecture ou de profondeur)"));
        } else {
            add(line, sectors(folder.badSectors));
            add(line, tr("les entrées de ces secteurs manquent"));
        }
        out += line + "\n";
    }
    out += summaryLine(r) + "\n";
    out += complete && !r.incompleteFolders.empty() ? tr("Récupération terminée, mais des dossiers n'ont pas pu être lus en entier.")
           : complete ? tr("Récupération complète.")
                    : format(tr("Récupération interrompue : %1."), {c.stop.empty() ? std::string_view(tr("en cours ou arrêtée brutalement"))
                                                                                  : std::string_view(c.stop.shown)});
    out += "\n";
    return out;
}

}  // namespace recovery
