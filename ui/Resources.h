#pragma once
// The program's pictures and pages, compiled in from resources/.

#include <QIcon>
#include <QPixmap>
#include <QString>

#include "base/Program.h"

namespace ui {

// The program icon (10001): our floppy disk, in every size drawn.
[[nodiscard]] QIcon programIcon();
// The icon at one size, in pixels.
[[nodiscard]] QPixmap programPixmap(int size);
// The user guide page (HTML) in the current language: French, or English. Both pages carry
// the same anchors, the ones HelpWindow::showSection() is given.
[[nodiscard]] QString guideUrl();

// "Dravine 2.00": the name the windows show.
inline const QString kNomProgramme =
    QString::fromUtf8(base::kProgramTitle.data(), static_cast<qsizetype>(base::kProgramTitle.size()));

}  // namespace ui
