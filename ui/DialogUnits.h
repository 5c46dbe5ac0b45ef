#pragma once
// Dialog geometry in dialog units, turned into pixels with the dialog font as Windows does: a
// horizontal unit is a quarter of the font's average character width, a vertical unit an eighth
// of its character height. The windows then keep their designed proportions at any font size.

#include <QFont>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace ui {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

    [[nodiscard]] int baseX() const { return m_baseX; }   // average character width, pixels
    [[nodiscard]] int baseY() const { return m_baseY; }   // character height, pixels
    // Rounded as MulDiv rounds.
    [[nodiscard]] int px(int du) const { return (du * m_baseX + 2) / 4; }
    [[nodiscard]] int py(int du) const { return (du * m_baseY + 4) / 8; }
    [[nodiscard]] QRect rect(int x, int y, int w, int h) const { return {px(x), py(y), px(w), py(h)}; }
    [[nodiscard]] QSize size(int w, int h) const { return {px(w), py(h)}; }

private:
    int m_baseX;
    int m_baseY;
};

// Places the controls of one dialog at their designed places, then lets a control whose text
// would be cut grow (pushing what stands on its right on the same line), and sizes the dialog to
// hold everything with the layout's own right and bottom margins.
class DialogLayout {
public:
    DialogLayout(QWidget* dialog, int widthDu, int heightDu);
    // A window designed in pixels (the main window's client area).
    DialogLayout(QWidget* window, QSize designedPixels);

    // The control's designed rectangle, in dialog units; the control becomes a child of the dialog.
    template <class W>
    W* place(W* control, int x, int y, int w, int h) {
        add(control, m_units.rect(x, y, w, h));
        return control;
    }
    // Pixel geometry (the main window's controls are designed in pixels).
    void placePixels(QWidget* control, const QRect& r) { add(control, r); }

    // Grows what needs it and fixes the dialog's size. Call once every control is placed.
    void finish(bool fixedSize = true);

    [[nodiscard]] const DialogUnits& units() const { return m_units; }
    [[nodiscard]] QSize designedSize() const { return m_designed; }

    // The size a control needs to show its whole text, or an invalid size when it has no text. A
    // control with the "dravineNeededWidth" property (pixels) needs at least that width.
    [[nodiscard]] static QSize neededSize(const QWidget* control, int width);

private:
    void add(QWidget* control, const QRect& r);

    QWidget* m_dialog;
    DialogUnits m_units;
    QSize m_designed;
    struct Item {
        QWidget* control;
        QRect rect;
    };
    std::vector<Item> m_items;
};

// Centres a top-level window on its screen, keeping its size: left = (screen width − window
// width) div 2, top likewise, with the frame counted in the window's size.
void centreOnScreen(QWidget* window);

// A window's rectangle (frame corner, inside size) as it can be used: at least minimum, at most
// the area, moved inside it. A settings file may hold any 16-bit values.
[[nodiscard]] QRect fitToArea(const QRect& wanted, QSize minimum, const QRect& area);
// The same on the available area of the screen under the rectangle's top-left corner, or of the
// primary screen when that corner is on none.
[[nodiscard]] QRect fitToScreen(const QRect& wanted, QSize minimum);

}  // namespace ui
