#include "ui/ModalDialog.h"
#include "ui/Text.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <algorithm>

namespace ui {

QString messageText(std::string_view text) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    s.remove(QLatin1Char('\r'));
    return s;
}

namespace {

// Where a box of this size stands clear of avoid: below it, else above, else beside it, centred
// on it the other way and kept on the screen; the first place that fits.
QPoint clearOf(const QRect& avoid, const QSize& box, const QRect& screen) {
    constexpr int kGap = 8;
    const auto clampX = [&](int x) { return std::clamp(x, screen.left(), std::max(screen.left(), screen.right() - box.width() + 1)); };
    const auto clampY = [&](int y) { return std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() - box.height() + 1)); };
    const int centredX = clampX(avoid.center().x() - box.width() / 2);
    const int centredY = clampY(avoid.center().y() - box.height() / 2);
    const QPoint places[] = {
        {centredX, avoid.bottom() + 1 + kGap},
        {centredX, avoid.top() - kGap - box.height()},
        {avoid.right() + 1 + kGap, centredY},
        {avoid.left() - kGap - box.width(), centredY},
    };
    for (const QPoint& p : places)
        if (screen.contains(QRect(p, box))) return p;
    return places[0];
}

}  // namespace

interaction::Answer showMessageBox(QWidget* parent, std::string_view title, std::string_view text,
                                   interaction::Icon icon, interaction::Buttons buttons, const QRect& keepVisible) {
    QMessageBox box(parent);
    box.setWindowTitle(messageText(title));
    box.setText(messageText(text));
    switch (icon) {
        case interaction::Icon::Information: box.setIcon(QMessageBox::Information); break;
        case interaction::Icon::Exclamation: box.setIcon(QMessageBox::Warning); break;
        case interaction::Icon::Stop: box.setIcon(QMessageBox::Critical); break;
        case interaction::Icon::Question: box.setIcon(QMessageBox::Question); break;
    }
    QPushButton* first = nullptr;
    QPushButton* second = nullptr;
    switch (buttons) {
        case interaction::Buttons::Ok:
            first = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
            break;
        case interaction::Buttons::OkCancel:
            first = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
            second = box.addButton(tr("Annuler"), QMessageBox::RejectRole);
            break;
        case interaction::Buttons::YesNo:
            first = box.addButton(tr("Oui"), QMessageBox::YesRole);
            second = box.addButton(tr("Non"), QMessageBox::NoRole);
            break;
    }
    box.setDefaultButton(first);
    box.setEscapeButton(second ? second : first);
    if (!keepVisible.isEmpty()) {
        QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
        box.adjustSize();
        // The frame is not known before the box is shown: leave room for a title bar.
        const QSize size = box.size() + QSize(0, box.style()->pixelMetric(QStyle::PM_TitleBarHeight));
        if (screen) box.move(clearOf(keepVisible, size, screen->availableGeometry()));
    }
    box.exec();
    const bool firstChosen = box.clickedButton() == first;
    switch (buttons) {
        case interaction::Buttons::Ok: return interaction::id_Ok;
        case interaction::Buttons::OkCancel: return firstChosen ? interaction::id_Ok : interaction::id_Cancel;
        case interaction::Buttons::YesNo: return firstChosen ? interaction::id_Yes : interaction::id_No;
    }
    return interaction::id_Cancel;
}

ModalDialog::ModalDialog(QWidget* parent, int resource, const QString& caption, int widthDu, int heightDu)
    : QDialog(parent), m_resource(resource), m_layout(this, widthDu, heightDu) {
    setWindowTitle(caption);
    setModal(true);
    messageBox = [this](std::string_view title, std::string_view text, interaction::Icon icon,
                        interaction::Buttons buttons) {
        return showMessageBox(this, title, text, icon, buttons, m_keepVisible);
    };
}

QWidget* ModalDialog::control(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QLabel* ModalDialog::label(const QString& text, Qt::Alignment align, int x, int y, int w, int h) {
    auto* l = new QLabel(text, this);
    l->setAlignment(align | Qt::AlignTop);
    l->setTextFormat(Qt::PlainText);
    // A label designed on more than one line wraps, as a Windows static text does.
    if (h > 8 || text.contains(QLatin1Char('\n'))) l->setWordWrap(true);
    m_layout.place(l, x, y, w, h);
    return l;
}

QPushButton* ModalDialog::button(int id, const QString& text, int x, int y, int w, int h, bool isDefault) {
    auto* b = new QPushButton(text, this);
    b->setDefault(isDefault);
    b->setAutoDefault(true);
    m_layout.place(b, x, y, w, h);
    m_controls[id] = b;
    connect(b, &QPushButton::clicked, this, [this, id] {
        if (id == 1)
            accept();
        else if (id == 2)
            reject();
        else
            buttonClicked(id);
    });
    return b;
}

interaction::Answer ModalDialog::say(std::string_view title, std::string_view text, interaction::Icon icon,
                                     interaction::Buttons buttons) {
    return messageBox ? messageBox(title, text, icon, buttons) : interaction::id_Ok;
}

void ModalDialog::sayAboutField(QWidget* field, std::string_view title, std::string_view text) {
    QRect area;
    if (field != nullptr) {
        field->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
        area = QRect(field->mapToGlobal(QPoint(0, 0)), field->size());
        for (const QLabel* l : findChildren<QLabel*>())
            if (l->buddy() == field) area |= QRect(l->mapToGlobal(QPoint(0, 0)), l->size());
    }
    m_keepVisible = area;
    say(title, text, interaction::Icon::Exclamation);
    m_keepVisible = QRect();
    // The box gave the focus back to the window: it goes to the field again.
    if (field != nullptr) field->setFocus();
}

void ModalDialog::accept() {
    if (!checkFields()) return;
    writeBack();
    QDialog::accept();
}

void ModalDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_centred) {
        m_centred = true;
        centreOnScreen(this);
    }
}

}  // namespace ui
