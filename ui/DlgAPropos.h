#pragma once
// The about box (10021).

#include "ui/ModalDialog.h"

namespace ui {

class tDlgAPropos : public ModalDialog {
    Q_OBJECT
public:
    explicit tDlgAPropos(QWidget* parent);
};

}  // namespace ui
