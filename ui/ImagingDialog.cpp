/*
 * Images the disk in a drive while a dialog paints one coloured cell per sector and a progress
 * line. run() shows the dialog and blocks while recovery::imageDisk works on another thread with
 * the dialog as its observer. Progress comes back as a posted copy that updates the map and the
 * line on the window's thread. A stop goes the other way, through the atomic m_stopAsked that the
 * imaging asks for. imagingSummary() turns the result into the text of a message box.
 */
#include "ui/ImagingDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "recovery/ImagingSummary.h"
#include "ui/OffThread.h"
#include "ui/Resources.h"
#include "ui/Text.h"

namespace ui {

namespace {

constexpr int kCell = 5;   // pixels a side, one sector
constexpr int kGap = 1;

// The map and the legend's swatches both take their colours here, so they agree. A state other
// than good or bad falls to the grey of sectors not read yet.
QColor colourOf(char state) {
    switch (state) {
    case recovery::kGood: return QColor(0x2E, 0x9E, 0x3E);
    case recovery::kBad: return QColor(0xD0, 0x20, 0x20);
    default: return QColor(0xC8, 0xC8, 0xC8);
    }
}

}  // namespace

TrackMap::TrackMap(std::uint32_t sectors, std::uint16_t heads, std::uint16_t sectorsPerTrack, QWidget* parent)
    : QWidget(parent), m_rows(static_cast<std::uint16_t>(heads * sectorsPerTrack)),
      m_states(sectors, recovery::kNotTried) {
    // Rounded up, so a partly filled cylinder has a column: with 36 rows, 2880 sectors give 80
    // columns, and 2870 give (2870 + 35) / 36 = 80 too. Zero rows give no column instead of a
    // division by zero.
    m_cylinders = static_cast<std::uint16_t>(m_rows == 0 ? 0 : (sectors + m_rows - 1u) / m_rows);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(tr("Une colonne par piste, les secteurs des deux faces de haut en bas : "
                              "vert lu, rouge illisible, gris pas encore lu"));
}

// Cells stand 6 pixels apart with one more gap at the far edge: 80 columns by 36 rows need 481 by
// 217 pixels. With the Fixed policy a layout keeps the widget at this size.
QSize TrackMap::sizeHint() const { return {m_cylinders * (kCell + kGap) + kGap, m_rows * (kCell + kGap) + kGap}; }

void TrackMap::setStates(std::span<const char> states) {
    // States beyond the current count are dropped, so the map cannot grow past the cells its size
    // was computed for.
    m_states.assign(states.begin(), states.begin() + static_cast<std::ptrdiff_t>(std::min(states.size(), m_states.size())));
    update();
}

void TrackMap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    // Sectors run down a column, then on to the next: with 36 rows, sector 40 falls in column 1,
    // row 4, drawn at x 7, y 25. The m_rows test keeps the division from a zero divisor.
    for (std::size_t i = 0; i < m_states.size() && m_rows > 0; ++i) {
        const int column = static_cast<int>(i / m_rows);
        const int row = static_cast<int>(i % m_rows);
        p.fillRect(kGap + column * (kCell + kGap), kGap + row * (kCell + kGap), kCell, kCell, colourOf(m_states[i]));
    }
}

ImagingDialog::ImagingDialog(disk::DiskService& source, std::uint8_t drive, const disk::Geometry& geometry,
                             std::uint32_t sectors, recovery::ImagingTarget target, recovery::ImagingOptions options,
                             QWidget* parent)
    : QDialog(parent), m_source(source), m_drive(drive), m_geometry(geometry), m_sectors(sectors),
      m_target(std::move(target)), m_options(std::move(options)) {
    setWindowTitle(kNomProgramme + QStringLiteral(" - ") + tr("Création de l'image de la disquette"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    // Read from m_target, since the initialiser list has moved target away.
    layout->addWidget(new QLabel(tr("Image : %1").arg(QString::fromStdString(m_target.imagePath)), this));
    m_map = new TrackMap(sectors, geometry.heads, geometry.sectorsPerTrack, this);
    layout->addWidget(m_map, 0, Qt::AlignHCenter);
    auto* legend = new QHBoxLayout;
    legend->addStretch();
    for (const auto& [state, text] : {std::pair{recovery::kGood, tr("lu")},
                                      std::pair{recovery::kBad, tr("illisible")},
                                      std::pair{recovery::kNotTried, tr("pas encore lu")}}) {
        auto* swatch = new QLabel(this);
        swatch->setFixedSize(kCell * 2, kCell * 2);
        swatch->setStyleSheet(QStringLiteral("background-color: %1").arg(colourOf(state).name()));
        legend->addWidget(swatch);
        legend->addWidget(new QLabel(text, this));
        legend->addSpacing(12);
    }
    legend->addStretch();
    layout->addLayout(legend);
    m_line = new QLabel(tr("Lecture de la piste 0 ..."), this);
    layout->addWidget(m_line);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_stop = new QPushButton(tr("&Arrêter"), this);
    m_stop->setToolTip(tr("L'image s'arrête après la lecture en cours ; elle pourra être continuée plus tard"));
    connect(m_stop, &QPushButton::clicked, this, &ImagingDialog::requestStop);
    buttons->addWidget(m_stop);
    layout->addLayout(buttons);
}

recovery::ImagingResult ImagingDialog::run() {
    // Modality set on a window already visible would not take effect, so it comes before show().
    setModal(true);
    show();
    recovery::ImagingResult r;
    // The imaging reads on a thread of its own; the map and the line follow it from here, and
    // only the stop button answers meanwhile.
    runOffThread([&] { r = recovery::imageDisk(m_source, m_drive, m_geometry, m_sectors, m_target, m_options, *this); },
                 {.allowed = this});
    hide();
    return r;
}

// Reached from the button and, through reject(), from Escape and the close button. The dialog
// stays open: run() hides it once the imaging has returned.
void ImagingDialog::requestStop() {
    m_stopAsked = true;
    m_stop->setEnabled(false);
    m_line->setText(tr("Arrêt après la lecture en cours ..."));
}

void ImagingDialog::progress(const recovery::ImagingProgress& p) {
    // Called on the imaging's thread: the figures go to the window's thread as a copy.
    QString text = tr("Passe %1/%2, piste %3, face %4 : %5, %6, %7")
                       .arg(QString::number(p.pass), QString::number(p.passes), QString::number(p.cylinder),
                            QString::number(p.head), count(p.good, "secteur lu", "secteurs lus"),
                            // "illisible" and "pas encore lu" stand alone in the legend: the counts go inside these.
                            trn("%1 illisible", "%1 illisibles", p.bad).arg(p.bad),
                            trn("%1 pas encore lu", "%1 pas encore lus", p.notTried).arg(p.notTried));
    if (p.secondsLeft >= 0) text += QStringLiteral(", ") + tr("reste environ %1").arg(QString::fromStdString(recovery::duration(p.secondsLeft)));
    postToWindowThread(this, [this, states = std::vector<char>(p.states.begin(), p.states.end()), text] {
        m_map->setStates(states);
        // A progress report that arrives after the stop still refreshes the map, but must not
        // overwrite the line that announces the stop.
        if (!m_stopAsked) m_line->setText(text);
    });
}

bool ImagingDialog::stopRequested() { return m_stopAsked; }

std::string imagingSummary(const recovery::ImagingResult& r, const recovery::ImagingTarget& target) {
    std::string text;
    switch (r.outcome) {
    case recovery::ImagingOutcome::Complete: text = base::tr("Tous les secteurs de la disquette ont été lus."); break;
    case recovery::ImagingOutcome::SomeBad: text = base::tr("L'image est terminée, mais des secteurs sont restés illisibles."); break;
    case recovery::ImagingOutcome::Stopped: text = base::tr("L'image a été arrêtée : elle pourra être continuée en la recréant au même endroit."); break;
    default: text = r.message; break;
    }
    const std::vector<std::string> counts = recovery::imagingCounts(r);
    for (std::size_t i = 0; i < counts.size(); ++i) text += (i == 0 ? "\n\n\r" : "\n\r") + counts[i];
    text += "\n\r" + base::format(base::tr("Image : %1"), {target.imagePath}) + "\n\r" +
            base::format(base::tr("Carte : %1"), {target.mapPath});
    return text;
}

}  // namespace ui
