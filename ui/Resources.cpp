#include "ui/Resources.h"

#include <QFile>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <iterator>
#include <map>

#include "base/Translate.h"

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

// The icon's seven PNGs, each decoded the first time a size needs it. Qt's own engine decodes
// every file as it is added, which was a fifth of the start-up's instructions for pictures that
// an offscreen or X11 start-up mostly never draws.
class ProgramIconEngine : public QIconEngine {
public:
    // The program's icon is only ever drawn as it is (window icons, the start-up and about
    // boxes): every mode and state gets the same picture.
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override { return source(size); }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = pick(std::min(size.width(), size.height()));
        return side > std::min(size.width(), size.height()) ? size : QSize(side, side);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int side : kSides) sizes.append(QSize(side, side));
        return sizes;
    }
    QIconEngine* clone() const override { return new ProgramIconEngine(*this); }
    QString key() const override { return QStringLiteral("dravine-program"); }

private:
    static constexpr int kSides[] = {16, 24, 32, 48, 64, 128, 256};

    // The smallest drawn size that covers `side`, else the largest.
    static int pick(int side) {
        for (int s : kSides)
            if (s >= side) return s;
        return kSides[std::size(kSides) - 1];
    }

    QPixmap source(const QSize& size) {
        const int side = pick(std::min(size.width(), size.height()));
        QPixmap& p = m_decoded[side];
        if (p.isNull()) {
            // Read as PNG without asking: to find a format, even one named, Qt loads every image
            // plug-in (GIF, ICO, JPEG and the JPEG library) and asks each one first.
            QImageReader reader(QStringLiteral(":/icons/dravine-%1.png").arg(side), "png");
            reader.setAutoDetectImageFormat(false);
            p = QPixmap::fromImage(reader.read());
        }
        if (p.isNull() || p.size() == size) return p;
        return p.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    std::map<int, QPixmap> m_decoded;
};

QIcon programIcon() {
    // One icon for every window: its copies share the engine, and with it the pixmaps already
    // decoded.
    static const QIcon icon = [] {
        ensureResources();
        return QIcon(new ProgramIconEngine);
    }();
    return icon;
}

QPixmap programPixmap(int size) { return programIcon().pixmap(size, size); }

QString guideUrl() {
    ensureResources();
    // The language is chosen once at start-up, before any window opens: a guide window made
    // later always matches the texts around it.
    if (base::currentLanguage() == base::Language::English) return QStringLiteral("qrc:/guide/user-guide.en.html");
    return QStringLiteral("qrc:/guide/user-guide.html");
}

}  // namespace ui
