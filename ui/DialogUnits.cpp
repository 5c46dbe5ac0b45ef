#include "ui/DialogUnits.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextDocument>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace ui {

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics fm(font);
    // GetDialogBaseUnits' rule: the width of the 52 letters, averaged and rounded.
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_baseX = std::max(1, (letters / 26 + 1) / 2);
    m_baseY = std::max(1, fm.height());
}

DialogLayout::DialogLayout(QWidget* dialog, int widthDu, int heightDu)
    : m_dialog(dialog), m_units(dialog->font()), m_designed(m_units.size(widthDu, heightDu)) {}

DialogLayout::DialogLayout(QWidget* window, QSize designedPixels)
    : m_dialog(window), m_units(window->font()), m_designed(designedPixels) {}

void DialogLayout::add(QWidget* control, const QRect& r) {
    if (control->parentWidget() != m_dialog) control->setParent(m_dialog);
    control->setGeometry(r);
    m_items.push_back({control, r});
}

namespace {

QString withoutMnemonic(QString text) {
    // "&&" stays one "&"; a lone "&" is the mnemonic mark and takes no room.
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) out += QLatin1Char('&'), ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

QSize DialogLayout::neededSize(const QWidget* control, int width) {
    const QFontMetrics fm(control->font());
    // A control that knows its own width (a list whose rows it measured).
    if (const QVariant needed = control->property("dravineNeededWidth"); needed.isValid())
        return {std::max(width, needed.toInt()), control->height()};
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        if (label->text().isEmpty() || !label->pixmap().isNull() || label->property("dravineElided").toBool()) return {};
        if (label->wordWrap()) {
            // Lines the resource text breaks by hand should stay whole: the label widens for them (up
            // to half again its width) before it wraps them.
            if (label->text().contains(QLatin1Char('\n'))) {
                int widest = 0;
                for (const QString& line : withoutMnemonic(label->text()).split(QLatin1Char('\n')))
                    widest = std::max(widest, fm.horizontalAdvance(line) + 2 * label->margin() + 2);
                if (widest > width && widest <= width * 3 / 2) width = widest;
            }
            return {width, label->heightForWidth(width)};
        }
        const QString text = label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text())
                                 ? withoutMnemonic(label->text())
                                 : label->text();
        const QRect r = fm.boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop, text);
        return {r.width() + 2 * label->margin() + 2, r.height() + 2 * label->margin()};
    }
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        if (button->text().isEmpty()) return {};
        // Text plus the bevel; the style's own minimum width (80 pixels in Fusion) would make
        // the resources' narrow buttons grow for no reason.
        return {fm.horizontalAdvance(withoutMnemonic(button->text())) + 12, fm.height() + 4};
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        if (button->text().isEmpty()) return {};
        return button->sizeHint();
    }
    return {};
}

void DialogLayout::finish(bool fixedSize) {
    int maxRight = 0, maxBottom = 0;
    for (const auto& it : m_items) {
        maxRight = std::max(maxRight, it.rect.right() + 1);
        maxBottom = std::max(maxBottom, it.rect.bottom() + 1);
    }
    const int marginRight = std::max(m_units.px(4), m_designed.width() - maxRight);
    const int marginBottom = std::max(m_units.py(4), m_designed.height() - maxBottom);
    const std::size_t n = m_items.size();

    // Widths first, in placing order; whatever stands on a control's right on the same line
    // moves with it, so a longer label pushes its edit field instead of hiding under it.
    std::vector<QRect> rects;
    rects.reserve(n);
    for (const auto& it : m_items) rects.push_back(it.rect);
    // A control's need is measured once: the width pass leaves each rectangle either as wide as
    // it was or exactly as wide as its need, and a need measured at its own width is the same
    // need, so the height pass reuses it. (Word-wrapped labels make this the costly part of
    // opening a dialog.)
    std::vector<QSize> needs(n);
    for (std::size_t i = 0; i < n; ++i) {
        QRect& r = rects[i];
        const QSize need = needs[i] = neededSize(m_items[i].control, r.width());
        if (!need.isValid()) continue;
        const int grow = need.width() - r.width();
        if (grow <= 0) continue;
        const auto* label = qobject_cast<const QLabel*>(m_items[i].control);
        const Qt::Alignment align = label ? label->alignment() : Qt::AlignLeft;
        if (align & Qt::AlignHCenter) {
            r.adjust(-(grow / 2), 0, grow - grow / 2, 0);
            if (r.left() < 0) r.moveLeft(0);
        } else if (align & Qt::AlignRight) {
            r.adjust(-grow, 0, 0, 0);
            if (r.left() < 0) r.moveLeft(0);
        } else {
            const int oldRight = r.right();
            r.setWidth(need.width());
            for (std::size_t j = 0; j < n; ++j) {
                if (j == i) continue;
                QRect& o = rects[j];
                const bool sameLine = o.top() <= r.bottom() && o.bottom() >= r.top();
                if (sameLine && o.left() > oldRight - 2) o.translate(grow, 0);
            }
        }
    }

    // Then heights. A control that needs more lines pushes down everything that starts below
    // it, across the whole dialog, so the lines of the dialog stay aligned with one another.
    std::vector<int> deltas(n, 0), shifts(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const QSize need = needs[i];
        if (need.isValid() && need.height() > rects[i].height()) deltas[i] = need.height() - rects[i].height();
    }
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        return m_items[a].rect.top() < m_items[b].rect.top();
    });
    for (std::size_t oj = 0; oj < n; ++oj) {
        const std::size_t j = order[oj];
        for (std::size_t oi = 0; oi < oj; ++oi) {
            const std::size_t i = order[oi];
            if (m_items[i].rect.bottom() <= m_items[j].rect.top() + 2) shifts[j] = std::max(shifts[j], shifts[i] + deltas[i]);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        rects[i].translate(0, shifts[i]);
        rects[i].setHeight(rects[i].height() + deltas[i]);
    }
    // A frame keeps around what it was designed to hold, with the same inner margin.
    for (std::size_t g = 0; g < n; ++g) {
        if (qobject_cast<const QGroupBox*>(m_items[g].control) == nullptr) continue;
        const QRect designed = m_items[g].rect;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == g || !designed.contains(m_items[i].rect)) continue;
            const int innerMargin = designed.bottom() - m_items[i].rect.bottom();
            if (rects[i].bottom() + innerMargin > rects[g].bottom()) rects[g].setBottom(rects[i].bottom() + innerMargin);
            const int rightMargin = designed.right() - m_items[i].rect.right();
            if (rects[i].right() + rightMargin > rects[g].right()) rects[g].setRight(rects[i].right() + rightMargin);
        }
    }

    int right = 0, bottom = 0;
    for (std::size_t i = 0; i < n; ++i) {
        m_items[i].control->setGeometry(rects[i]);
        right = std::max(right, rects[i].right() + 1);
        bottom = std::max(bottom, rects[i].bottom() + 1);
    }
    const QSize size(std::max(m_designed.width(), right + marginRight), std::max(m_designed.height(), bottom + marginBottom));
    if (fixedSize)
        m_dialog->setFixedSize(size);
    else
        m_dialog->resize(size);
}

void centreOnScreen(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect s = screen->geometry();
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    // Before the first show the frame is not known yet: count the window alone.
    const int w = frame.width() > 0 ? frame.width() : client.width();
    const int h = frame.height() > 0 ? frame.height() : client.height();
    window->move(s.x() + (s.width() - w) / 2, s.y() + (s.height() - h) / 2);
}

QRect fitToArea(const QRect& wanted, QSize minimum, const QRect& area) {
    // The minimum wins over the area: a window too small to use is worse than one that overhangs.
    const int w = std::max(minimum.width(), std::min(std::max(wanted.width(), 1), area.width()));
    const int h = std::max(minimum.height(), std::min(std::max(wanted.height(), 1), area.height()));
    const int x = std::max(area.left(), std::min(wanted.left(), area.left() + area.width() - w));
    const int y = std::max(area.top(), std::min(wanted.top(), area.top() + area.height() - h));
    return {x, y, w, h};
}

QRect fitToScreen(const QRect& wanted, QSize minimum) {
    const QScreen* screen = QGuiApplication::screenAt(wanted.topLeft() + QPoint(20, 20));
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {wanted.topLeft(), wanted.size().expandedTo(minimum)};
    return fitToArea(wanted, minimum, screen->availableGeometry());
}

}  // namespace ui
