#pragma once
// The labelled scroll bar of the main window: a title on its left, its position on its right.

#include <QScrollBar>
#include <QString>

class QLabel;

namespace ui {

// Windows' scroll notification codes; only the end of an action (8) makes the sector be read.
enum : int { SB_THUMBTRACK = 5, SB_ENDSCROLL = 8 };

class tBarreDefil : public QScrollBar {
    Q_OBJECT
public:
    // x, y, w, h: the bar itself, in the parent's pixels; the labels sit beside it.
    tBarreDefil(QWidget* FenetreParent, int Id, int x, int y, int w, int h, int Min, int Max, const QString& Titre);

    // Moves the thumb (clamped into the range) without notifying, and shows PositionTaquet
    // itself in the value label.
    void SETPOSITION(int PositionTaquet);
    // Gives the bar its range without notifying; the position is clamped into it.
    void PLAGE(int Min, int Max);

    [[nodiscard]] int id() const { return m_id; }
    [[nodiscard]] QLabel* titleLabel() const { return ctl_Titre; }
    [[nodiscard]] QLabel* valueLabel() const { return ctl_Valeur; }

signals:
    // Every step the user makes (code SB_THUMBTRACK), then SB_ENDSCROLL when the action ends.
    void WMHSCROLL(tBarreDefil* bar, int code);

protected:
    void moveEvent(QMoveEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void DEFNOTIFICATIONPROC(int position);
    void WMMOVE();

    QLabel* ctl_Titre;
    QLabel* ctl_Valeur;
    int m_id;
    bool m_silent = false;
};

// The value label's text: the number in decimal, at most 4 characters.
[[nodiscard]] QString valueText(int position);

}  // namespace ui
