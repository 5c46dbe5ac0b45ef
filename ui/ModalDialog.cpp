#include "ui/ModalDialog.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

namespace ui {

QString messageText(std::string_view text) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    s.remove(QLatin1Char('\r'));
    return s;
}

interaction::Answer showMessageBox(QWidget* parent, std::string_view title, std::string_view text,
                                   interaction::Icon icon, interaction::Buttons buttons) {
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
            second = box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
            break;
        case interaction::Buttons::YesNo:
            first = box.addButton(QStringLiteral("Oui"), QMessageBox::YesRole);
            second = box.addButton(QStringLiteral("Non"), QMessageBox::NoRole);
            break;
    }
    box.setDefaultButton(first);
    box.setEscapeButton(second ? second : first);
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
                        interaction::Buttons buttons) { return showMessageBox(this, title, text, icon, buttons); };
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
