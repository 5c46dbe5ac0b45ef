#pragma once
// "Créer une image de la disquette...": the imaging of the disk in the drive into an image file
// with its ddrescue mapfile, in a dialog that shows a map of the disk filling as it reads (good,
// unreadable, not read yet), the progress line, and a button that stops it.

#include <QDialog>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "recovery/Imaging.h"

class QLabel;
class QPushButton;

namespace disk { struct DiskService; }

namespace ui {

// One cell per sector: a column per cylinder, the sectors of both heads down it; the last column
// holds only the disk's sectors when its count ends within a cylinder.
class TrackMap : public QWidget {
    Q_OBJECT
public:
    TrackMap(std::uint32_t sectors, std::uint16_t heads, std::uint16_t sectorsPerTrack, QWidget* parent);
    void setStates(std::span<const char> states);
    [[nodiscard]] const std::vector<char>& states() const { return m_states; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::uint16_t m_cylinders = 0, m_rows;
    std::vector<char> m_states;
};

class ImagingDialog : public QDialog, private recovery::ImagingObserver {
    Q_OBJECT
public:
    ImagingDialog(disk::DiskService& source, std::uint8_t drive, const disk::Geometry& geometry,
                  std::uint32_t sectors, recovery::ImagingTarget target, recovery::ImagingOptions options,
                  QWidget* parent);

    // Shows the dialog, images, and closes it when done or stopped: the result says which.
    recovery::ImagingResult run();

    // The stop button: the imaging ends before its next read, the mapfile written.
    void requestStop();
    [[nodiscard]] TrackMap* trackMap() const { return m_map; }
    [[nodiscard]] QLabel* progressLabel() const { return m_line; }
    [[nodiscard]] QPushButton* stopButton() const { return m_stop; }

protected:
    void reject() override { requestStop(); }   // Escape and the window's close button stop too

private:
    void progress(const recovery::ImagingProgress& p) override;
    bool stopRequested() override;

    disk::DiskService& m_source;
    std::uint8_t m_drive;
    disk::Geometry m_geometry;
    std::uint32_t m_sectors;
    recovery::ImagingTarget m_target;
    recovery::ImagingOptions m_options;
    TrackMap* m_map;
    QLabel* m_line;
    QPushButton* m_stop;
    std::atomic<bool> m_stopAsked = false;   // set on the window's thread, read on the imaging's
};

// The summary of an imaging for a message box (in the language set, "\n\r" between lines).
[[nodiscard]] std::string imagingSummary(const recovery::ImagingResult& r, const recovery::ImagingTarget& target);

}  // namespace ui
