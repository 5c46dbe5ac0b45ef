#include "cli/Session.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/Translate.h"

namespace cli {

void addSourceOptions(CommandLine& line, CLI::App& command, Source& into) {
    line.addPositional(command, "IMAGE", [&into](const std::string& v) {
        into.image = v;
        return std::string();
    });
    line.addOption(command, "--map", base::tr("--map attend un fichier"), [&into](const std::string& v) {
        into.mapPath = v;
        return std::string();
    });
    const char* kBadFormat = base::tr("--format attend un numéro de format de 0 à 12");
    line.addOption(command, "--format", kBadFormat, [&into, kBadFormat](const std::string& v) {
        unsigned row = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), row);
        if (v.empty() || ec != std::errc{} || end != v.data() + v.size() || row > 12) return std::string(kBadFormat);
        into.format = static_cast<std::uint8_t>(row);
        return std::string();
    });
    line.addFlag(command, "--no-filler", into.noFiller);
    line.addCheck(command, [&into] { return into.image.empty() ? std::string(base::tr("il manque l'image")) : std::string(); });
}

std::string openAndAnalyse(const Source& source, Session& s, std::vector<std::string>* notes, bool analyse) {
    const auto note = [notes](const std::string& text) {
        if (notes != nullptr)
            notes->push_back(text);
        else
            std::fprintf(stderr, "dravine-cli: %s\n", text.c_str());
    };
    std::vector<std::string> diskArgs{source.image};
    if (!source.mapPath.empty()) {
        diskArgs.push_back("--map");
        diskArgs.push_back(source.mapPath);
    }
    const disk::DiskArguments parsed = disk::parseDiskArguments(diskArgs);
    if (!parsed.error.empty()) return parsed.error;
    if (disk::pathKind(source.image) == disk::PathKind::Missing) return base::format(base::tr("image introuvable : %1"), {source.image});
    if (parsed.drive != 0 || parsed.a.path.empty()) return base::format(base::tr("ce n'est pas une image ni un périphérique : %1"), {source.image});
    s.drives.setSource(0, parsed.a);
    s.drives.holdBytes(0, source.held);
    s.drives.setFillerUnreadable(!source.noFiller);
    if (const auto error = s.drives.validate(0)) return *error;
    // A batch takes the drive's notes into its rows itself, in French: none of them on stderr.
    if (notes == nullptr)
        for (const std::string& note : s.drives.notes(0))
            std::fprintf(stderr, "dravine-cli: %s\n", base::format(base::tr("note : %1"), {interaction::ConsoleInteraction::oneLine(note)}).c_str());

    const interaction::OpenedDisk opened = s.controller.openWithoutQuestions(source.format, analyse);
    if (opened.noMedium) return base::format(base::tr("aucune disquette dans %1"), {source.image});
    for (const std::string& text : opened.notes) note(text);
    if (!opened.refusal.empty()) return opened.refusal;
    return {};
}

}  // namespace cli
