#include "ui/BarreDefil.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>

namespace ui {
namespace {

// Beside the bar: the title 116 pixels to its left (112 wide), the value 140 to its right (46 wide).
constexpr int kTitleDx = -116, kTitleW = 112, kValueDx = 140, kValueW = 46, kLabelH = 16;

}  // namespace

QString valueText(int position) { return QString::number(position).left(4); }

tBarreDefil::tBarreDefil(QWidget* FenetreParent, int Id, int x, int y, int w, int h, int Min, int Max,
                         const QString& Titre)
    : QScrollBar(Qt::Horizontal, FenetreParent),
      ctl_Titre(new QLabel(Titre, FenetreParent)),
      ctl_Valeur(new QLabel(FenetreParent)),
      m_id(Id) {
    setObjectName(QStringLiteral("barre%1").arg(Id));
    // Keys belong to the accelerators, as with the old bars, which never took the focus.
    setFocusPolicy(Qt::NoFocus);
    setSingleStep(1);
    setPageStep(10);
    setTracking(true);
    setRange(Min, Max);
    setGeometry(x, y, w, h);
    ctl_Titre->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ctl_Valeur->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    WMMOVE();
    connect(this, &QScrollBar::valueChanged, this, [this](int v) {
        if (m_silent) return;
        DEFNOTIFICATIONPROC(v);
        emit WMHSCROLL(this, SB_THUMBTRACK);
    });
}

void tBarreDefil::SETPOSITION(int PositionTaquet) {
    m_silent = true;
    setValue(std::clamp(PositionTaquet, minimum(), maximum()));
    m_silent = false;
    ctl_Valeur->setText(valueText(PositionTaquet));
}

void tBarreDefil::PLAGE(int Min, int Max) {
    m_silent = true;
    setRange(Min, std::max(Min, Max));
    m_silent = false;
}

void tBarreDefil::DEFNOTIFICATIONPROC(int position) { ctl_Valeur->setText(valueText(position)); }

void tBarreDefil::WMMOVE() {
    const QRect g = geometry();
    // A title longer than its 112 pixels grows to the left rather than being cut.
    const QFontMetrics fm(ctl_Titre->font());
    const int titleWidth = std::max(kTitleW, fm.horizontalAdvance(ctl_Titre->text()) + 4);
    const int h = std::max(kLabelH, fm.height());
    ctl_Titre->setGeometry(g.x() + kTitleDx + kTitleW - titleWidth, g.y(), titleWidth, h);
    ctl_Valeur->setGeometry(g.x() + kValueDx, g.y(), std::max(kValueW, fm.horizontalAdvance(QStringLiteral("00000"))), h);
}

void tBarreDefil::moveEvent(QMoveEvent* event) {
    QScrollBar::moveEvent(event);
    WMMOVE();
}

void tBarreDefil::mouseReleaseEvent(QMouseEvent* event) {
    QScrollBar::mouseReleaseEvent(event);
    emit WMHSCROLL(this, SB_ENDSCROLL);
}

void tBarreDefil::wheelEvent(QWheelEvent* event) {
    // A turn of the wheel is a whole action: read at once.
    const int before = value();
    QScrollBar::wheelEvent(event);
    if (value() != before) emit WMHSCROLL(this, SB_ENDSCROLL);
}

}  // namespace ui
