#include "ui/DiskMapWindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "analysis/MergedCopy.h"
#include "interaction/MainState.h"
#include "ui/recovery/RecoveryLists.h"
#include "ui/Resources.h"
#include "ui/Text.h"

namespace ui {

using analysis::Copy;

namespace {

constexpr QRgb kBackground = qRgb(0x40, 0x40, 0x40);  // the rings and the gap between the heads
constexpr QRgb kRing = qRgb(0xFF, 0xFF, 0x00);        // a cell of the chain chosen in the recovery dialog
constexpr QRgb kCurrent = qRgb(0xFF, 0xFF, 0xFF);     // the current sector

QRgb rgbOf(settings::tCouleur c) {
    return qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

QString shortName(const analysis::tDonneesFichier& d) { return recovery::ui::shownName(d); }

// The marks that tell apart usage kinds drawn in one colour: the first kind of a colour is
// plain, the next ones get these in turn, in a colour that stands out from theirs. Rows of an
// 8 × 8 cell, bit x for pixel x; none touches the first inside row or column, so a cell's
// upper left inside pixel is always its usage colour.
constexpr std::array<std::array<std::uint8_t, DiskMapWindow::kPitch>, 6> kMarks{{
    {},
    {0, 0, 0, 0, 0x30, 0x30, 0, 0},                           // a dot
    {0, 0, 0, 0, 0, 0x7E, 0, 0},                              // a line across
    {0, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0},               // a line down
    {0, 0x20, 0x20, 0x20, 0x20, 0x7E, 0x20, 0},               // both
    {0, 0, 0x30, 0x30, 0, 0, 0x0C, 0},                        // two dots
}};

QRgb markColour(QRgb usage) { return qGray(usage) < 128 ? qRgb(0xFF, 0xFF, 0xFF) : qRgb(0, 0, 0); }

}  // namespace

// The image, scaled to the widget with its proportions kept; hovering, clicks.
class DiskMapWindow::View : public QWidget {
public:
    explicit View(DiskMapWindow& w) : QWidget(&w), m_w(w) {
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);   // paintEvent covers every pixel
        setObjectName(QStringLiteral("carte"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    [[nodiscard]] QSize sizeHint() const override {
        return (m_w.m_image.size() + QSize(m_w.marginLeft(), m_w.marginTop())).expandedTo(QSize(200, 100));
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return {160, 80}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The image covers its rectangle: only the margins around it are filled, each pixel is
        // written once.
        const QRect r = m_w.imageRect();
        const QRegion margins = QRegion(rect()).subtracted(QRegion(r));
        for (const QRect& m : margins) p.fillRect(m, palette().window());
        // Nearest pixels: the cells stay sharp at any scale.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(r, m_w.m_image);
        // The heads on the left, every tenth track above, where the image's own cells are.
        const analysis::DiskMap& m = m_w.m_map;
        if (m.sectors == 0 || m_w.m_image.height() == 0) return;
        p.setPen(palette().color(QPalette::WindowText));
        const int fh = fontMetrics().height();
        for (int h = 0; h < m.heads; ++h) {
            const int y = r.top() + h * (m.sectorsPerTrack + 1) * DiskMapWindow::kPitch * r.height() / m_w.m_image.height();
            p.drawText(QRect(0, y, r.left() - 4, fh), Qt::AlignRight | Qt::AlignTop, tr("Face %1").arg(h));
        }
        for (int t = 0; t < m.tracks; t += 10) {
            const int x = r.left() + t * DiskMapWindow::kPitch * r.width() / m_w.m_image.width();
            p.drawText(QRect(x, r.top() - fh, 40, fh), Qt::AlignLeft | Qt::AlignBottom, QString::number(t));
        }
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            auto* h = static_cast<QHelpEvent*>(e);
            if (const auto n = m_w.sectorAt(h->pos()))
                QToolTip::showText(h->globalPos(), m_w.toolTip(*n), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        if (const auto n = m_w.sectorAt(e->position().toPoint())) m_w.clickSector(*n);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        if (const auto n = m_w.sectorAt(e->position().toPoint())) m_w.doubleClickSector(*n);
    }

private:
    DiskMapWindow& m_w;
};

DiskMapWindow::DiskMapWindow(QWidget* owner, interaction::tFenetrePrincipale& f) : QWidget(owner, Qt::Window), m_f(f) {
    setObjectName(QStringLiteral("CarteDisquette"));
    setWindowTitle(kNomProgramme + QStringLiteral(" - ") + tr("Carte de la disquette"));
    setWindowIcon(programIcon());
    setAttribute(Qt::WA_DeleteOnClose);

    auto* top = new QVBoxLayout(this);
    auto* copyChoice = new QHBoxLayout;
    copyChoice->addWidget(new QLabel(tr("Carte d'après :"), this));
    m_copies = new QButtonGroup(this);
    for (const auto& [copy, caption, name] : {std::tuple{Copy::Fat1, "FAT &1", "fat1"}, std::tuple{Copy::Fat2, "FAT &2", "fat2"},
                                           std::tuple{Copy::Merged, base::trNoop("FAT &fusionnée"), "fusionnee"}}) {
        auto* b = new QRadioButton(tr(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        m_copies->addButton(b, static_cast<int>(copy));
        copyChoice->addWidget(b);
    }
    copyChoice->addStretch(1);
    top->addLayout(copyChoice);
    m_view = new View(*this);
    top->addWidget(m_view, 1);

    auto* legende = new QGridLayout;
    legende->setHorizontalSpacing(6);
    int i = 0;
    for (const int e : analysis::kMapEntries) {
        auto* swatch = new QLabel(this);
        swatch->setObjectName(QStringLiteral("pastille%1").arg(e));
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("legende%1").arg(e));
        l->setTextFormat(Qt::PlainText);
        m_legend.emplace_back(e, l);
        legende->addWidget(swatch, i / 4, 2 * (i % 4));
        legende->addWidget(l, i / 4, 2 * (i % 4) + 1);
        ++i;
    }
    for (int col = 1; col < 8; col += 2) legende->setColumnStretch(col, 1);
    top->addLayout(legende);

    m_copies->button(static_cast<int>(Copy::Fat1))->setChecked(true);
    connect(m_copies, &QButtonGroup::idClicked, this, [this](int id) { setCopy(static_cast<Copy>(id)); });
    refresh();
    resize(sizeHint());   // the image at its own size: sharp cells, and a plain copy at each repaint
}

DiskMapWindow::~DiskMapWindow() { emit closed(); }

QWidget* DiskMapWindow::view() const { return m_view; }

void DiskMapWindow::closeEvent(QCloseEvent* event) { QWidget::closeEvent(event); }

void DiskMapWindow::setCopy(Copy copy) {
    if (copy == Copy::Merged && analysis::mapOf(m_f, Copy::Merged) == nullptr) {
        // Made where it is shown; it reads directory sectors and puts the current one back.
        (void)analysis::ensureMerged(m_f.volume(), m_f.findings());
    }
    if (QAbstractButton* b = m_copies->button(static_cast<int>(copy))) b->setChecked(true);
    m_map.copy = copy;
    refresh();
}

void DiskMapWindow::refresh() {
    interaction::tFenetrePrincipale& f = m_f;
    const Copy copy = m_map.copy;
    m_keep = {f.TabSecteurs1, f.TabSecteurs2, f.mergedMap, f.pTeteArbreFAT1, f.pTeteArbreFAT2, f.mergedTree};
    m_map = analysis::diskMap(f.volume(), f.findings(), copy);
    m_paths.clear();
    if (m_map.tree != nullptr) m_paths = analysis::longPaths(*m_map.tree);
    m_copies->button(static_cast<int>(Copy::Fat2))->setEnabled(f.TabSecteurs2 != nullptr);
    m_copies->button(static_cast<int>(Copy::Merged))->setEnabled(f.TabSecteurs1 != nullptr && f.TabSecteurs2 != nullptr);
    m_ring.assign(m_map.sectors, false);
    for (const std::uint16_t n : m_outlined)
        if (n < m_map.sectors) m_ring[n] = true;
    m_current = f.NbSecteurs != 0 ? std::optional<std::uint16_t>(f.SecteurLogique) : std::nullopt;
    const QSize size(std::max(1, m_map.tracks * kPitch), std::max(1, m_map.rows() * kPitch));
    if (m_image.size() != size) {
        m_image = QImage(size, QImage::Format_RGB32);
        m_view->updateGeometry();
    }
    m_bits = nullptr;   // drawAll takes the pixels again: the image may have been made anew
    drawAll();
    fillLegend();
}

void DiskMapWindow::applyColours() {
    drawAll();
    fillLegend();
}

void DiskMapWindow::drawAll() {
    // Only what no cell covers is filled first: the gap between the heads and the cells past the
    // last sector. The cells are then written row by row from patterns made once per colour.
    const int band = m_map.sectorsPerTrack + 1;
    for (int row = m_map.sectorsPerTrack; row < m_map.rows(); row += band)
        for (int y = row * kPitch; y < (row + 1) * kPitch; ++y)
            std::fill_n(reinterpret_cast<QRgb*>(m_image.scanLine(y)), m_image.width(), kBackground);
    const unsigned perCylinder = unsigned{m_map.heads} * m_map.sectorsPerTrack;
    for (unsigned n = m_map.sectors; n < unsigned{m_map.tracks} * perCylinder; ++n) {
        const analysis::CellPosition p = m_map.position(static_cast<std::uint16_t>(n));
        for (int y = 0; y < kPitch; ++y)
            std::fill_n(reinterpret_cast<QRgb*>(m_image.scanLine(p.row * kPitch + y)) + p.column * kPitch, kPitch, kBackground);
    }
    m_stride = m_image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    m_bits = reinterpret_cast<QRgb*>(m_image.bits());
    const Palette colours = cellColours();
    m_marks = marks(colours);
    // In sector order, the place of each cell followed step by step rather than divided out.
    std::uint16_t n = 0;
    for (int column = 0; column < m_map.tracks && n < m_map.sectors; ++column)
        for (int head = 0; head < m_map.heads && n < m_map.sectors; ++head)
            for (int sector = 0; sector < m_map.sectorsPerTrack && n < m_map.sectors; ++sector, ++n)
                paintCell(n, column, head * band + sector, colours);
    m_view->update();
}

DiskMapWindow::Palette DiskMapWindow::cellColours() const {
    const settings::tOptionsDlgRecup& c = m_f.OptionsDlgRecup;
    Palette p{};
    for (int e = 102; e <= settings::kUnreadableColour; ++e) p[static_cast<std::size_t>(e - 102)] = rgbOf(c[e]);
    return p;
}

std::array<std::uint8_t, 24> DiskMapWindow::marks(const Palette& colours) {
    // The unreadable half has a shape of its own: only the usage kinds are counted.
    std::array<std::uint8_t, 24> m{};
    for (std::size_t i = 0; i < analysis::kMapEntries.size(); ++i) {
        const int e = analysis::kMapEntries[i];
        if (e == settings::kUnreadableColour) continue;
        std::size_t before = 0;
        for (std::size_t j = 0; j < i; ++j)
            if (analysis::kMapEntries[j] != settings::kUnreadableColour &&
                colours[static_cast<std::size_t>(analysis::kMapEntries[j] - 102)] == colours[static_cast<std::size_t>(e - 102)])
                ++before;
        m[static_cast<std::size_t>(e - 102)] = static_cast<std::uint8_t>(before == 0 ? 0 : 1 + (before - 1) % (kMarks.size() - 1));
    }
    return m;
}

void DiskMapWindow::drawCell(std::uint16_t n) {
    if (n >= m_map.sectors || m_bits == nullptr) return;
    const analysis::CellPosition p = m_map.position(n);
    paintCell(n, p.column, p.row, cellColours());
}

void DiskMapWindow::paintCell(std::uint16_t n, int column, int row, const Palette& colours) {
    const QRgb usage = colours[static_cast<std::size_t>(m_map.entry[n] - 102)];
    const QRgb bad = colours[settings::kUnreadableColour - 102];
    const std::uint8_t mark = m_marks[static_cast<std::size_t>(m_map.entry[n] - 102)];
    // An unreadable cell is ringed in its colour too, so that a lone one shows at a glance.
    const QRgb ring = m_current == n ? kCurrent : m_ring[n] ? kRing : m_map.unreadable[n] ? bad : kBackground;
    QRgb* at = m_bits + static_cast<std::ptrdiff_t>(row) * kPitch * m_stride + column * kPitch;
    std::array<QRgb, kPitch> line;
    line.fill(ring);
    std::copy_n(line.data(), kPitch, at);
    std::copy_n(line.data(), kPitch, at + (kPitch - 1) * m_stride);
    std::fill_n(line.begin() + 1, kPitch - 2, usage);
    if (!m_map.unreadable[n] && mark == 0) {
        for (int y = 1; y < kPitch - 1; ++y) std::copy_n(line.data(), kPitch, at + y * m_stride);
        // Read only at a second look (a later revolution of a capture, a vote): a dot of the
        // unreadable colour in the upper left corner.
        if (n < m_map.lateRead.size() && m_map.lateRead[n])
            for (int y = 1; y < 4; ++y) std::fill_n(at + y * m_stride + 1, 3, bad);
        return;
    }
    // The lower right half of an unreadable cell in its own colour, the usage and its mark above it.
    const QRgb markPixel = markColour(usage);
    for (int y = 1; y < kPitch - 1; ++y) {
        std::fill_n(line.begin() + 1, kPitch - 2, usage);
        const std::uint8_t bits = kMarks[mark][static_cast<std::size_t>(y)];
        for (int x = 1; x < kPitch - 1; ++x)
            if ((bits >> x) & 1) line[static_cast<std::size_t>(x)] = markPixel;
        if (m_map.unreadable[n])
            for (int x = kPitch - 1 - y; x < kPitch - 1; ++x) line[static_cast<std::size_t>(x)] = bad;
        std::copy_n(line.data(), kPitch, at + y * m_stride);
    }
}

int DiskMapWindow::marginLeft() const { return fontMetrics().horizontalAdvance(tr("Face %1").arg(0)) + 6; }
int DiskMapWindow::marginTop() const { return fontMetrics().height(); }

QRect DiskMapWindow::imageRect() const {
    // Room for the labels of the heads on the left and of the tracks above.
    const QRect room = m_view->rect().adjusted(marginLeft(), marginTop(), 0, 0);
    const QSize s = m_image.size().scaled(room.size().expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
    return {QPoint(room.left() + (room.width() - s.width()) / 2, room.top() + (room.height() - s.height()) / 2), s};
}

QPoint DiskMapWindow::cellCentre(std::uint16_t sector) const {
    const analysis::CellPosition p = m_map.position(sector);
    return {p.column * kPitch + kPitch / 2, p.row * kPitch + kPitch / 2};
}

QPoint DiskMapWindow::viewPoint(std::uint16_t sector) const {
    const QRect r = imageRect();
    const QPoint c = cellCentre(sector);
    if (m_image.width() == 0 || m_image.height() == 0) return r.topLeft();
    return {r.left() + c.x() * r.width() / m_image.width(), r.top() + c.y() * r.height() / m_image.height()};
}

std::optional<std::uint16_t> DiskMapWindow::sectorAt(QPoint pos) const {
    const QRect r = imageRect();
    if (!r.contains(pos) || r.width() == 0 || r.height() == 0) return std::nullopt;
    const int px = (pos.x() - r.left()) * m_image.width() / r.width();
    const int py = (pos.y() - r.top()) * m_image.height() / r.height();
    return m_map.sectorAt(px / kPitch, py / kPitch);
}

QString DiskMapWindow::toolTip(std::uint16_t n) const {
    if (n >= m_map.sectors) return {};
    QString t = tr("Secteur n° %1").arg(n) + QLatin1Char('\n') + QString::fromStdString(analysis::physicalPosition(m_map, n));
    const std::string_view usage = analysis::entryLabel(m_map.entry[n]);
    t += QLatin1Char('\n') + QString::fromUtf8(usage.data(), static_cast<qsizetype>(usage.size()));
    if (m_map.unreadable[n]) t += QStringLiteral(", ") + tr("illisible");
    if (n < m_map.lateRead.size() && m_map.lateRead[n] == 1) t += QStringLiteral(", ") + tr("lu à une révolution suivante");
    if (n < m_map.lateRead.size() && m_map.lateRead[n] == 2) t += QStringLiteral(", ") + tr("lu par vote entre révolutions");
    if (const analysis::tDonneesFichier* o = m_map.owner(n)) {
        const auto it = m_paths.find(o);
        if (it != m_paths.end()) {
            t += QLatin1Char('\n') + QString::fromStdString(it->second);
            if (!o->longName.empty()) t += QStringLiteral(" (") + shortName(*o) + QLatin1Char(')');
        }
    }
    return t;
}

QString DiskMapWindow::legendText(int entry) const {
    const std::string_view label = analysis::entryLabel(entry);
    return tr("%1 : %2").arg(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())),
                             QString::number(m_map.count(entry)));
}

void DiskMapWindow::fillLegend() {
    const settings::tOptionsDlgRecup& c = m_f.OptionsDlgRecup;
    const int h = std::max(kPitch, (fontMetrics().height() - 2) / kPitch * kPitch);
    const std::array<std::uint8_t, 24> shownMarks = marks(cellColours());
    for (const auto& [entry, label] : m_legend) {
        const QString text = legendText(entry);
        if (label->text() != text) label->setText(text);
        const std::size_t i = static_cast<std::size_t>(entry - 102);
        if (m_legendColours[i] == c[entry] && m_legendMarks[i] == shownMarks[i] && m_legendFilled) continue;
        m_legendColours[i] = c[entry];
        m_legendMarks[i] = shownMarks[i];
        // A cell as the map draws it, its mark included, scaled up whole.
        QImage cell(kPitch, kPitch, QImage::Format_RGB32);
        cell.fill(qRgb(0, 0, 0));
        const QRgb usage = rgbOf(c[entry]);
        for (int y = 1; y < kPitch - 1; ++y)
            for (int x = 1; x < kPitch - 1; ++x) {
                const bool marked = (kMarks[shownMarks[i]][static_cast<std::size_t>(y)] >> x) & 1;
                cell.setPixel(x, y, marked ? markColour(usage) : usage);
            }
        const QPixmap swatch = QPixmap::fromImage(cell.scaled(h, h, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        if (auto* s = findChild<QLabel*>(QStringLiteral("pastille%1").arg(entry))) s->setPixmap(swatch);
    }
    m_legendFilled = true;
}

void DiskMapWindow::setOutlined(std::vector<std::uint16_t> sectors) {
    for (const std::uint16_t n : m_outlined)
        if (n < m_ring.size()) m_ring[n] = false;
    for (const std::uint16_t n : m_outlined) drawCell(n);
    m_outlined = std::move(sectors);
    for (const std::uint16_t n : m_outlined)
        if (n < m_ring.size()) m_ring[n] = true;
    for (const std::uint16_t n : m_outlined) drawCell(n);
    m_view->update();
}

void DiskMapWindow::currentSectorChanged() {
    const std::optional<std::uint16_t> old = m_current;
    const interaction::tFenetrePrincipale& f = m_f;
    m_current = f.NbSecteurs != 0 ? std::optional<std::uint16_t>(f.SecteurLogique) : std::nullopt;
    // A read that failed makes one more sector known unreadable.
    const bool newlyBad = m_current && *m_current < m_map.sectors && !m_map.unreadable[*m_current] &&
                          f.readLog.failed[*m_current];
    if (newlyBad) {
        refresh();
        return;
    }
    if (old) drawCell(*old);
    if (m_current) drawCell(*m_current);
    m_view->update();
}

void DiskMapWindow::clickSector(std::uint16_t n) {
    if (n >= m_f.NbSecteurs) return;
    emit sectorChosen(n);
}

void DiskMapWindow::doubleClickSector(std::uint16_t n) {
    if (const analysis::tDonneesFichier* o = m_map.owner(n)) emit fileChosen(o, m_map.copy);
}

}  // namespace ui
