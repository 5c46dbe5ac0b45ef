#pragma once
// The start-up dialog (10011): the program's three-step principle, then start or quit.

#include "ui/ModalDialog.h"

namespace ui {

class tDlgDemarrage : public ModalDialog {
    Q_OBJECT
public:
    explicit tDlgDemarrage(QWidget* parent);

    // What "&Mode d'emploi" does; by default it opens the user guide over the dialog.
    std::function<void(QWidget* over)> openGuide;

protected:
    void buttonClicked(int id) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ui
