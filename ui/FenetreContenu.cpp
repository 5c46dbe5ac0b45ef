#include "ui/FenetreContenu.h"

#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "disk/Formats.h"
#include "ui/GlyphTables.h"
#include "ui/ResourceIds.h"
#include "ui/DialogUnits.h"
#include "ui/FontMapping.h"
#include "ui/Menus.h"
#include "ui/OffThread.h"
#include "ui/Resources.h"
#include "ui/Text.h"

namespace ui {
namespace {

constexpr const char* kHexa = "0123456789ABCDEF";

// Index of a display mode in the glyph tables, or -1 for a mode that draws nothing.
int indexMode(std::int16_t mode) {
    switch (mode) {
        case settings::id_ASCII: return 0;
        case settings::id_ANSI: return 1;
        case settings::id_HEXA: return 2;
        default: return -1;
    }
}

QString byteText(int mode, std::uint8_t b) {
    switch (mode) {
        case 0: return QString(QChar(oemChar(b)));
        case 1: return QString(QChar(ansiChar(b)));
        case 2: return QString(QLatin1Char(kHexa[b >> 4])) + QLatin1Char(kHexa[b & 0xF]);
        default: return {};
    }
}

}  // namespace

QColor toQtColour(settings::tCouleur c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

QString byteTextInMode(std::int16_t mode, std::uint8_t b) { return byteText(indexMode(mode), b); }

QString contentTitle(std::uint16_t n) { return kNomProgramme + QStringLiteral(" - ") + tr("Secteur logique n° %1").arg(n); }

tFenetreContenu::tFenetreContenu(QWidget* owner, interaction::MainController& controller, settings::TRect* AdresseCoord)
    : QWidget(owner, Qt::Window), m_controller(controller), m_f(controller.state()), Coord(AdresseCoord) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("FenetreContenu"));
    setWindowTitle(contentTitle(m_f.SecteurLogique));
    setWindowIcon(programIcon());
    // The whole client area is painted each time; nothing needs to be erased by Qt first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&WorkWatch::instance(), &WorkWatch::starting, this, [this] { m_frozen = grab(); });
    connect(&WorkWatch::instance(), &WorkWatch::ended, this, [this] {
        m_frozen = QPixmap();
        update();
    });
    SETUPWINDOW();
}

tFenetreContenu::~tFenetreContenu() {
    SAUVEGARDE_COORDONNEES();
    emit closed();
}

std::size_t tFenetreContenu::byteCount() const {
    // Only the first F[106] bytes belong to the sector; a custom format of more than 1024 bytes
    // a sector shows the 1024 the buffer holds.
    return std::min<std::size_t>(m_f.F()[disk::id_NbOctetsSecteur], m_f.ContenuSecteur.size());
}

void tFenetreContenu::createFont() {
    const int dpi = screen() ? static_cast<int>(std::lround(screen()->logicalDotsPerInchY())) : 96;
    // The height goes into the options themselves, as the old program did.
    m_f.OptionsContenu.Fonte.lfHeight = static_cast<std::int16_t>(logicalHeight(m_f.OptionsContenu.TailleFonte, dpi));
    FonteContenu = toQFont(m_f.OptionsContenu.Fonte);
    const QFontMetrics fm(FonteContenu);
    HauteurCase = fm.height();
    LargeurCase = fm.horizontalAdvance(QStringLiteral("FF")) + 2;
    for (int mode = 0; mode < 3; ++mode)
        for (int b = 0; b < 256; ++b) {
            QStaticText& st = m_glyphs[static_cast<std::size_t>(mode)][static_cast<std::size_t>(b)];
            st.setText(byteText(mode, static_cast<std::uint8_t>(b)));
            st.setTextFormat(Qt::PlainText);
            st.setPerformanceHint(QStaticText::AggressiveCaching);
            st.prepare(QTransform(), FonteContenu);
            m_widths[static_cast<std::size_t>(mode)][static_cast<std::size_t>(b)] =
                static_cast<int>(std::lround(st.size().width()));
        }
}

QSize tFenetreContenu::computedSize() const { return {32 * LargeurCase + 4, NbLignes * HauteurCase + 4}; }

void tFenetreContenu::placer(const QRect& r) {
    // The rectangles hold the frame's corner and the inside's size: move() places the frame,
    // resize() sizes the inside, so a rectangle read back gives the same window.
    // At least a quarter of the grid, eight columns by four lines, where the grid is larger: a
    // rectangle of a few pixels from a settings file would show nothing.
    const QSize grid = computedSize();
    const QSize least(std::min(grid.width(), 8 * LargeurCase + 4), std::min(grid.height(), 4 * HauteurCase + 4));
    const QRect fitted = fitToScreen(r, least);
    move(fitted.topLeft());
    resize(fitted.size());
}

void tFenetreContenu::SETUPWINDOW() {
    createFont();
    const std::size_t bytes = std::min<std::size_t>(m_f.F()[disk::id_NbOctetsSecteur], disk::kBufferBytes);
    NbLignes = static_cast<int>(bytes / 32 + (bytes % 32 != 0 ? 1 : 0));
    if (Coord != nullptr && Coord->right != 0) {
        placer(QRect(QPoint(Coord->left, Coord->top), QPoint(Coord->right - 1, Coord->bottom - 1)));
    } else {
        // No saved rectangle: the settings put the window right under the main window's inside;
        // its caption and frame are added here, where they are known.
        const QWidget* owner = parentWidget();
        const int caption = owner != nullptr ? std::max(0, owner->frameGeometry().height() - owner->geometry().height()) : 0;
        const QPoint at = Coord != nullptr ? QPoint(Coord->left, Coord->top + caption) : QPoint(0, 0);
        placer(QRect(at, computedSize()));
    }
}

void tFenetreContenu::MODIFICATION_FONTE() {
    createFont();
    // The corner stays; the size becomes the one that fits the grid, whatever it was.
    resize(computedSize());
    update();
}

void tFenetreContenu::SAUVEGARDE_COORDONNEES() {
    if (Coord == nullptr) return;
    auto clip = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
    const QPoint at = pos();
    Coord->left = clip(at.x());
    Coord->top = clip(at.y());
    Coord->right = clip(at.x() + width());
    Coord->bottom = clip(at.y() + height());
    // A right edge of 0 would read as "nothing saved".
    if (Coord->right == 0) Coord->right = 1;
}

void tFenetreContenu::AFFICHAGE(std::uint16_t n) {
    repaint();
    setWindowTitle(contentTitle(n));
}

QPoint tFenetreContenu::cellPosition(std::size_t k) const {
    const int l = static_cast<int>(k / 32), c = static_cast<int>(k % 32);
    return {LargeurCase / 2 + 2 + c * LargeurCase, 3 + l * HauteurCase};
}

QString tFenetreContenu::cellText(std::size_t k) const {
    if (k >= byteCount()) return {};
    return byteText(indexMode(m_f.OptionsContenu.ModeAffichage), m_f.ContenuSecteur[k]);
}

std::pair<std::size_t, std::size_t> tFenetreContenu::highlightedBytes() const {
    return m_controller.highlightedBytes(m_highlight, m_f.SecteurLogique);
}

bool tFenetreContenu::cellHighlighted(std::size_t k) const {
    const auto [first, last] = highlightedBytes();
    return k < byteCount() && k >= first && k < last;
}

QString tFenetreContenu::gridText() const {
    QString out;
    const std::size_t n = byteCount();
    for (std::size_t k = 0; k < n; ++k) {
        out += cellText(k);
        out += (k % 32 == 31 || k + 1 == n) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return out;
}

void tFenetreContenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_frozen.isNull()) {
        p.fillRect(rect(), palette().color(QPalette::Base));
        p.drawPixmap(0, 0, m_frozen);
        return;
    }
    p.fillRect(rect(), palette().color(QPalette::Base));
    // The frame under the cells: the background colour, outlined in dark red whatever the options.
    const QRect frame(2, 2, 32 * LargeurCase, NbLignes * HauteurCase);
    p.fillRect(frame, toQtColour(m_f.OptionsContenu.CouleurFond));
    p.setPen(QPen(toQtColour(settings::Rouge), 0));
    p.drawRect(frame.adjusted(0, 0, -1, -1));

    if (sectorUnreadable()) p.fillRect(frame.adjusted(1, 1, -1, -1), QBrush(toQtColour(m_f.OptionsDlgRecup[settings::kUnreadableColour]), Qt::BDiagPattern));

    const int mode = indexMode(m_f.OptionsContenu.ModeAffichage);
    if (mode < 0) return;
    // The match of a text search shows in reverse colours, which stand out whatever the
    // colours chosen, in every mode.
    const QColor ink = toQtColour(m_f.OptionsContenu.CouleurTexte);
    const QColor paper = toQtColour(m_f.OptionsContenu.CouleurFond);
    const auto [highlightStart, highlightEnd] = highlightedBytes();
    const QRect inside = frame.adjusted(1, 1, -1, -1);
    p.setFont(FonteContenu);
    p.setPen(ink);
    const auto& glyphs = m_glyphs[static_cast<std::size_t>(mode)];
    const auto& widths = m_widths[static_cast<std::size_t>(mode)];
    const std::size_t n = byteCount();
    int x = LargeurCase / 2 + 2, y = 3, column = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t b = m_f.ContenuSecteur[k];
        if (k >= highlightStart && k < highlightEnd) {
            p.fillRect(QRect(2 + column * LargeurCase, y, LargeurCase, HauteurCase).intersected(inside), ink);
            p.setPen(paper);
            p.drawStaticText(x - widths[b] / 2, y, glyphs[b]);
            p.setPen(ink);
        } else {
            p.drawStaticText(x - widths[b] / 2, y, glyphs[b]);
        }
        if (column == 31) {
            column = 0;
            x = LargeurCase / 2 + 2;
            y += HauteurCase;
        } else {
            ++column;
            x += LargeurCase;
        }
    }
}

bool tFenetreContenu::sectorUnreadable() const {
    // The last read of the sector shown failed; the buffer holds what stands in for it.
    return m_f.SecteurLogique < m_f.readLog.failed.size() && m_f.readLog.read[m_f.SecteurLogique] &&
           m_f.readLog.failed[m_f.SecteurLogique];
}

QMenu* tFenetreContenu::contextMenu() {
    auto* menu = new QMenu(this);
    QMenu* sectorsMenu = menu->addMenu(tr("&Secteurs"));
    for (const MenuEntry& e : sectorEntries()) {
        if (e.command == 0) {
            sectorsMenu->addSeparator();
            continue;
        }
        QAction* a = makeCommandAction(sectorsMenu, e.text, e.command);
        sectorsMenu->addAction(a);
        connect(a, &QAction::triggered, this, [this, c = e.command] { routeCommand(this, c); });
    }
    emit sectorMenuBuilt(sectorsMenu);
    return menu;
}

std::optional<std::size_t> tFenetreContenu::cellAt(QPoint p) const {
    if (LargeurCase <= 0 || HauteurCase <= 0 || p.x() < 2 || p.y() < 3) return std::nullopt;
    const int c = (p.x() - 2) / LargeurCase, l = (p.y() - 3) / HauteurCase;
    if (c >= 32 || l >= NbLignes) return std::nullopt;
    const auto k = static_cast<std::size_t>(l) * 32 + static_cast<std::size_t>(c);
    return k < byteCount() ? std::optional<std::size_t>(k) : std::nullopt;
}

void tFenetreContenu::selectTo(std::size_t k) {
    const std::size_t from = std::min(m_anchor, k), to = std::max(m_anchor, k) + 1;
    m_highlight = {true, m_f.SecteurLogique, static_cast<std::uint16_t>(from), static_cast<std::uint16_t>(to - from), 0};
    emit selectionChosen(m_highlight);
    update();
}

void tFenetreContenu::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    if (const auto k = cellAt(event->position().toPoint())) selectTo(*k);
}

void tFenetreContenu::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (const auto k = cellAt(event->position().toPoint())) {
            m_anchor = *k;
            selectTo(*k);
        }
        return;
    }
    if (event->button() != Qt::RightButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QMenu* menu = contextMenu();
    menu->exec(event->globalPosition().toPoint());
    delete menu;
}

bool tFenetreContenu::handleCommand(std::uint16_t command) {
    if (command >= cm_Debut && command <= cm_100Suiv) {
        emit navigationChosen(command);
        return true;
    }
    if (command == cm_Ajouter || command == cm_Inserer) {
        emit sectorToRecovery(command == cm_Inserer);
        return true;
    }
    return false;
}

}  // namespace ui
