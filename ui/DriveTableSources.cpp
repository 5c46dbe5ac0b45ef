#include "ui/DriveTableSources.h"

#include <array>
#include <memory>
#include <vector>

namespace ui {

disk::SourceSpec sourceFromImage(const std::string& path, std::string& error) {
    // The command line's own rule knows where a mapfile stands beside an image; "--" keeps a
    // name that starts with a dash from reading as an option.
    const std::vector<std::string> args{"--", path};
    const disk::DiskArguments parsed = disk::parseDiskArguments(args);
    error = parsed.error;
    if (!error.empty()) return {};
    return parsed.a;
}

namespace {

void remplacer(std::string& text, const std::string& path) {
    if (path.empty()) return;
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return;
    const std::string name = path.substr(slash + 1);
    for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + name.size()))
        text.replace(at, path.size(), name);
}

}  // namespace

std::string DriveTableSources::describe(std::uint8_t drive) const {
    std::string text = m_table.describe(drive);
    const disk::SourceSpec& where = m_table.source(drive);
    // A device keeps its whole name: "/dev/fd0" says more than "fd0".
    if (where.path.rfind("/dev/", 0) != 0 && disk::pathKind(where.path) != disk::PathKind::Device) remplacer(text, where.path);
    remplacer(text, where.mapPath);
    return text;
}

std::string DriveTableSources::details(std::uint8_t drive) const { return m_table.describe(drive); }

bool DriveTableSources::isDrive(std::uint8_t drive) const {
    return drive < disk::kDriveCount && disk::pathKind(m_table.source(drive).path) != disk::PathKind::File;
}

std::string DriveTableSources::imagePath(std::uint8_t drive) const {
    return drive < disk::kDriveCount && disk::pathKind(m_table.source(drive).path) == disk::PathKind::File
               ? m_table.source(drive).path
               : std::string();
}

std::shared_ptr<const void> DriveTableSources::save() const {
    auto saved = std::make_shared<std::array<disk::SourceSpec, disk::kDriveCount>>();
    for (std::uint8_t d = 0; d < disk::kDriveCount; ++d) (*saved)[d] = m_table.source(d);
    return saved;
}

void DriveTableSources::restore(const std::shared_ptr<const void>& saved) {
    if (!saved) return;
    const auto& sources = *static_cast<const std::array<disk::SourceSpec, disk::kDriveCount>*>(saved.get());
    for (std::uint8_t d = 0; d < disk::kDriveCount; ++d)
        if (!(m_table.source(d) == sources[d]))
            m_table.setSource(d, sources[d]);
}

std::string DriveTableSources::useImage(std::uint8_t drive, const std::string& path) {
    std::string error;
    const disk::SourceSpec where = sourceFromImage(path, error);
    if (!error.empty()) return error;
    const disk::SourceSpec before = m_table.source(drive);
    m_table.setSource(drive, where);
    if (const auto refused = m_table.validate(drive)) {
        m_table.setSource(drive, before);
        return *refused;
    }
    return {};
}

}  // namespace ui
