#pragma once
// The sector content window: the bytes of the current sector, 32 cells a line, in hexadecimal,
// as MS-DOS characters or as Windows characters. It keeps no copy of the data: each repaint
// reads the state's buffer, options and format row.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QStaticText>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

#include "interaction/MainController.h"
#include "interaction/MainState.h"
#include "ui/CommandRouting.h"

class QMenu;

namespace ui {

class tFenetreContenu : public QWidget, public CommandTarget {
    Q_OBJECT
public:
    // A window of its own over owner, showing the controller's state; AdresseCoord: the rectangle
    // to open at, where the window stores itself when it goes. What the user asks of it goes out
    // as signals, to the window that owns it.
    tFenetreContenu(QWidget* owner, interaction::MainController& controller, settings::TRect* AdresseCoord);
    ~tFenetreContenu() override;

    // Repaints at once, then puts n in the caption.
    void AFFICHAGE(std::uint16_t n);
    // Builds the font again and gives the window the size that fits the grid.
    void MODIFICATION_FONTE();
    void SAUVEGARDE_COORDONNEES();

    // The navigation commands and the add and insert commands go out as signals.
    bool handleCommand(std::uint16_t command) override;

    // The bytes of the last match of the text search, or of the user's selection, drawn
    // highlighted; takes effect at the next repaint.
    void setHighlight(const interaction::Highlight& s) { m_highlight = s; }

    // The floating menu (10004), owned by the caller.
    [[nodiscard]] QMenu* contextMenu();

    // What cell k shows in the current mode ("" outside the three modes).
    [[nodiscard]] QString cellText(std::size_t k) const;
    // The grid as text: one line per grid line, cells joined by a space.
    [[nodiscard]] QString gridText() const;
    // Where cell k's text is centred, and the top of its line, in client pixels.
    [[nodiscard]] QPoint cellPosition(std::size_t k) const;
    [[nodiscard]] QSize computedSize() const;

    [[nodiscard]] int cellWidth() const { return LargeurCase; }
    [[nodiscard]] int cellHeight() const { return HauteurCase; }
    [[nodiscard]] int lineCount() const { return NbLignes; }
    [[nodiscard]] const QFont& contentFont() const { return FonteContenu; }
    // True when the sector shown could not be read: its cells (all 0xFF, blank in the MS-DOS
    // mode) are drawn over a hatch in the unreadable colour of the recovery options.
    [[nodiscard]] bool sectorUnreadable() const;
    // True when cell k is drawn highlighted, as part of the last match of the text search.
    [[nodiscard]] bool cellHighlighted(std::size_t k) const;

signals:
    // One of the navigation commands 1201..1212.
    void navigationChosen(std::uint16_t command);
    // "Ajouter" (inserer false) or "Insérer" the current sector in the recovery list.
    void sectorToRecovery(bool inserer);
    // The bytes the user picked with the mouse, now the highlight.
    void selectionChosen(const interaction::Highlight& selection);
    // The floating menu's "Secteurs" submenu is built: its commands get the state of the
    // main menu's (grayed or not) before it shows.
    void sectorMenuBuilt(QMenu* sectors);
    // The window is going (closed or deleted).
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    // The left button picks bytes: a press, then a drag, select them as the search shows a match
    // (the copy commands then take them); the right one opens the floating menu.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The byte under a point, if any.
    [[nodiscard]] std::optional<std::size_t> cellAt(QPoint p) const;
    void selectTo(std::size_t k);
    std::size_t m_anchor = 0;   // where the selection was started
    void SETUPWINDOW();
    void createFont();
    [[nodiscard]] std::size_t byteCount() const;
    void placer(const QRect& frame);

    [[nodiscard]] std::pair<std::size_t, std::size_t> highlightedBytes() const;

    interaction::MainController& m_controller;
    interaction::tFenetrePrincipale& m_f;
    interaction::Highlight m_highlight;
    // While long work runs it writes the sector buffer this window paints: the window shows what
    // it showed when the work began.
    QPixmap m_frozen;
    settings::TRect* Coord;
    QFont FonteContenu;
    int LargeurCase = 0;
    int HauteurCase = 0;
    int NbLignes = 16;
    // The 256 cell texts of each mode, laid out once per font: a repaint only places them.
    std::array<std::array<QStaticText, 256>, 3> m_glyphs;
    std::array<std::array<int, 256>, 3> m_widths{};
};

// "Dravine 2.00 - Secteur logique n° " followed by n.
[[nodiscard]] QString contentTitle(std::uint16_t n);

// What a byte shows in a display mode (101, 102, 103; "" for any other), and an option colour
// (0x00BBGGRR) as Qt's: the content window and the options dialog's preview draw alike.
[[nodiscard]] QString byteTextInMode(std::int16_t mode, std::uint8_t b);
[[nodiscard]] QColor toQtColour(settings::tCouleur c);

}  // namespace ui
