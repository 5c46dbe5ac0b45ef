#pragma once
// The user guide ("&Mode d'emploi", F1): a page of the program shown in a browser window.

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace ui {

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent);

    // Scrolls to a section of the page ("lecteur", "type"...), or to the top for an empty name.
    void showSection(const QString& anchor);
    [[nodiscard]] QTextBrowser* browser() const { return m_browser; }

    // From inside a modal dialog, the guide must be modal too, or it could take no input.
    static void runModal(QWidget* over, const QString& anchor);

private:
    QTextBrowser* m_browser;
};

}  // namespace ui
