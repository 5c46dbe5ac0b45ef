#pragma once
// The dialogs' common pattern: the dialog edits copies of the caller's fields, OK checks them in
// a fixed order and stops at the first faulty one with the focus on it, and only a successful
// check writes the copies back. Cancel writes nothing. Each dialog centres itself on the screen.

#include <QDialog>
#include <QString>
#include <functional>
#include <map>
#include <string_view>

#include "interaction/Interaction.h"
#include "ui/DialogUnits.h"

class QLabel;
class QPushButton;

namespace ui {

// A message box owned by parent, with the program's French buttons. With keepVisible (a rectangle
// in screen coordinates), the box stands beside it, below or else above, rather than over it.
interaction::Answer showMessageBox(QWidget* parent, std::string_view title, std::string_view text,
                                   interaction::Icon icon, interaction::Buttons buttons,
                                   const QRect& keepVisible = QRect());
// The program's texts break lines with "\n\r"; Qt wants "\n" alone.
QString messageText(std::string_view text);

class ModalDialog : public QDialog {
    Q_OBJECT
public:
    // How the dialog shows its own message boxes; tests put a recorder in place.
    using MessageBoxFn = std::function<interaction::Answer(std::string_view title, std::string_view text,
                                                           interaction::Icon, interaction::Buttons)>;
    MessageBoxFn messageBox;

    // The control with this id (buttons 1, 2, 998, the fields...), or nullptr.
    [[nodiscard]] QWidget* control(int id) const;
    [[nodiscard]] int resourceId() const { return m_resource; }

protected:
    ModalDialog(QWidget* parent, int resource, const QString& caption, int widthDu, int heightDu);

    // Checks the fields in their fixed order; on the first failure reports it, gives that field
    // the focus and returns false.
    virtual bool checkFields() { return true; }
    // Copies the checked values back to the caller's fields.
    virtual void writeBack() {}
    // A push button other than OK and Cancel.
    virtual void buttonClicked(int id) { (void)id; }

    QLabel* label(const QString& text, Qt::Alignment align, int x, int y, int w, int h);
    QPushButton* button(int id, const QString& text, int x, int y, int w, int h, bool isDefault = false);
    template <class W>
    W* field(int id, W* w, int x, int y, int width, int height) {
        m_layout.place(w, x, y, width, height);
        m_controls[id] = w;
        return w;
    }
    DialogLayout& layout() { return m_layout; }
    interaction::Answer say(std::string_view title, std::string_view text, interaction::Icon icon,
                            interaction::Buttons buttons = interaction::Buttons::Ok);
    // The error about one field: the field gets the focus, its text selected, and the box stands
    // clear of the field and of its label, so the user sees what it names.
    void sayAboutField(QWidget* field, std::string_view title, std::string_view text);

    void accept() override;
    void showEvent(QShowEvent* event) override;

private:
    int m_resource;
    DialogLayout m_layout;
    std::map<int, QWidget*> m_controls;
    bool m_centred = false;
    QRect m_keepVisible;   // screen rectangle the next box of this dialog must not cover
};

}  // namespace ui
