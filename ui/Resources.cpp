#include "ui/Resources.h"

#include <QFile>

static void initDravineResources() { Q_INIT_RESOURCE(dravine); }

namespace ui {
namespace {

void ensureResources() {
    static const bool done = [] {
        // The resources live in a static library: their initialiser must be pulled in by hand.
        initDravineResources();
        return true;
    }();
    (void)done;
}

}  // namespace

QIcon programIcon() {
    ensureResources();
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addFile(QStringLiteral(":/icons/dravine-%1.png").arg(size), QSize(size, size));
    return icon;
}

QPixmap programPixmap(int size) { return programIcon().pixmap(size, size); }

QString guideUrl() {
    ensureResources();
    return QStringLiteral("qrc:/guide/user-guide.html");
}

}  // namespace ui
