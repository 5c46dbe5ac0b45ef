#pragma once
// The drive choice dialog's view of the program's DriveTable.

#include "disk/DriveTable.h"
#include "ui/DriveSources.h"

namespace ui {

class DriveTableSources : public DriveSources {
public:
    explicit DriveTableSources(disk::DriveTable& table) : m_table(table) {}
    // The table's description with each file named without its folder.
    [[nodiscard]] std::string describe(std::uint8_t drive) const override;
    [[nodiscard]] std::string details(std::uint8_t drive) const override;
    std::string useImage(std::uint8_t drive, const std::string& path) override;
    [[nodiscard]] bool isDrive(std::uint8_t drive) const override;
    [[nodiscard]] std::string imagePath(std::uint8_t drive) const override;
    [[nodiscard]] std::shared_ptr<const void> save() const override;
    void restore(const std::shared_ptr<const void>& saved) override;

private:
    disk::DriveTable& m_table;
};

// The source an image path gives, with its mapfile found beside it by the command line's rule
// (IMAGE.map, else IMAGE.mapfile), or the rule's refusal in error.
[[nodiscard]] disk::SourceSpec sourceFromImage(const std::string& path, std::string& error);

}  // namespace ui
