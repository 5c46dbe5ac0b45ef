#pragma once
// The program's pictures and pages, compiled in from resources/.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ui {

// The program icon (10001): our floppy disk, in every size drawn.
[[nodiscard]] QIcon programIcon();
// The icon at one size, in pixels.
[[nodiscard]] QPixmap programPixmap(int size);
// The user guide page (HTML, French).
[[nodiscard]] QString guideUrl();

// "Dravine 2.00": the name the windows show.
inline const QString kNomProgramme = QStringLiteral("Dravine 2.00");

}  // namespace ui
