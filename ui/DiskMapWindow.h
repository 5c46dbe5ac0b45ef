#pragma once
// "Carte de la disquette": every sector of the disk as a cell of one image, laid out by track
// and head, in the colours of the recovery options, the sectors known to be unreadable marked
// over their usage colour. A view over analysis::DiskMap; it computes nothing of its own.

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/DiskMap.h"
#include "settings/Options.h"

namespace interaction { struct tFenetrePrincipale; }

class QButtonGroup;
class QLabel;

namespace ui {

class DiskMapWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPitch = 8;   // image pixels per cell: a one-pixel ring around 6 × 6

    // A window of its own over owner, showing the state f: what the user does in it goes out as
    // signals, to the window that owns it.
    DiskMapWindow(QWidget* owner, interaction::tFenetrePrincipale& f);
    ~DiskMapWindow() override;

    // Builds the map again from the state: after an analysis, a read that failed, a change of copy.
    void refresh();
    // Redraws every cell in the current colour options.
    void applyColours();
    // The current sector moved: its cell gets the current ring.
    void currentSectorChanged();
    // Rings these sectors (the chain the recovery dialog selected); empty: none.
    void setOutlined(std::vector<std::uint16_t> sectors);

    void setCopy(analysis::Copy copy);
    [[nodiscard]] analysis::Copy copy() const { return m_map.copy; }
    [[nodiscard]] const analysis::DiskMap& diskMap() const { return m_map; }
    [[nodiscard]] const QImage& image() const { return m_image; }
    // The centre of a sector's cell in the image, and in the view's own coordinates.
    [[nodiscard]] QPoint cellCentre(std::uint16_t sector) const;
    [[nodiscard]] QPoint viewPoint(std::uint16_t sector) const;
    [[nodiscard]] QWidget* view() const;
    // The sector under a point of the view, if any.
    [[nodiscard]] std::optional<std::uint16_t> sectorAt(QPoint viewPos) const;
    // What hovering a sector shows: its number, its physical place, its usage, its owner.
    [[nodiscard]] QString toolTip(std::uint16_t sector) const;
    // The legend line of an entry ("Secteur libre : 2712").
    [[nodiscard]] QString legendText(int entry) const;

    // A click: sectorChosen, for the sector to become the current one. A double-click on a file's
    // cell: fileChosen with its owner, for the recovery dialog to select the file and its chain.
    void clickSector(std::uint16_t sector);
    void doubleClickSector(std::uint16_t sector);

signals:
    void closed();
    void sectorChosen(std::uint16_t sector);
    // copy is the map's: a node of the merged tree is in no column until one shows that copy.
    void fileChosen(const analysis::tDonneesFichier* file, analysis::Copy copy);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class View;
    using Palette = std::array<QRgb, 24>;   // the options' colours by entry − 102
    [[nodiscard]] Palette cellColours() const;
    // Per entry − 102: the mark its cells carry, 0 for none (the first kind of its colour).
    [[nodiscard]] static std::array<std::uint8_t, 24> marks(const Palette& colours);
    void drawCell(std::uint16_t sector);
    void paintCell(std::uint16_t sector, int column, int row, const Palette& colours);
    void drawAll();
    void fillLegend();
    [[nodiscard]] QRect imageRect() const;   // where the image is drawn in the view
    [[nodiscard]] int marginLeft() const;    // the labels of the heads
    [[nodiscard]] int marginTop() const;     // the numbers of the tracks

    interaction::tFenetrePrincipale& m_f;
    analysis::DiskMap m_map;
    // What the map points into, kept alive while it does, whatever the main window releases.
    std::vector<std::shared_ptr<const void>> m_keep;
    std::unordered_map<const analysis::tDonneesFichier*, std::string> m_paths;
    QImage m_image;
    QRgb* m_bits = nullptr;   // m_image's pixels, taken once per drawAll (scanLine would check for a copy each time)
    qsizetype m_stride = 0;   // in pixels
    std::vector<bool> m_ring;   // per sector: outlined
    std::vector<std::uint16_t> m_outlined;
    std::optional<std::uint16_t> m_current;
    View* m_view = nullptr;
    QButtonGroup* m_copies = nullptr;
    std::vector<std::pair<int, QLabel*>> m_legend;
    std::array<settings::tCouleur, 24> m_legendColours{};   // what the swatches show, by entry − 102
    std::array<std::uint8_t, 24> m_legendMarks{};
    std::array<std::uint8_t, 24> m_marks{};   // what the cells carry, by entry − 102
    bool m_legendFilled = false;
};

}  // namespace ui
