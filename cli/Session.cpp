#include "cli/Session.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>


namespace cli {

void addSourceOptions(CommandLine& line, CLI::App& command, Source& into) {
    line.addPositional(command, "IMAGE", [&into](const std::string& v) {
        into.image = v;
        return std::string();
    });
    line.addOption(command, "--map", "--map attend un fichier", [&into](const std::string& v) {
        into.mapPath = v;
        return std::string();
    });
    constexpr const char* kBadFormat = "--format attend un numéro de format de 0 à 12";
    line.addOption(command, "--format", kBadFormat, [&into](const std::string& v) {
        unsigned row = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), row);
        if (v.empty() || ec != std::errc{} || end != v.data() + v.size() || row > 12) return std::string(kBadFormat);
        into.format = static_cast<std::uint8_t>(row);
        return std::string();
    });
    line.addFlag(command, "--no-filler", into.noFiller);
    line.addCheck(command, [&into] { return into.image.empty() ? std::string("il manque l'image") : std::string(); });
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
    if (disk::pathKind(source.image) == disk::PathKind::Missing) return "image introuvable : " + source.image;
    if (parsed.drive != 0 || parsed.a.path.empty()) return "ce n'est pas une image ni un périphérique : " + source.image;
    s.drives.setSource(0, parsed.a);
    s.drives.holdBytes(0, source.held);
    s.drives.setFillerUnreadable(!source.noFiller);
    if (const auto error = s.drives.validate(0)) return *error;
    for (const std::string& note : s.drives.notes(0))
        std::fprintf(stderr, "dravine-cli: note : %s\n", interaction::ConsoleInteraction::oneLine(note).c_str());

    const interaction::OpenedDisk opened = s.controller.openWithoutQuestions(source.format, analyse);
    if (opened.noMedium) return "aucune disquette dans " + source.image;
    for (const std::string& text : opened.notes) note(text);
    if (!opened.refusal.empty()) return opened.refusal;
    return {};
}

}  // namespace cli
