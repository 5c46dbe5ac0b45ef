/*
 * Spares the start-up two picture reads that Qt would do the slow way. installStartupStyle wraps
 * the current style in a StartupStyle, which hands out an icon that loads itself on first use,
 * then preloadGroupBoxFrame puts Fusion's frame in QPixmapCache under the key made by
 * pixmapFileKey. It needs a QApplication, whose style it reads and replaces.
 */
#include "ui/StartupStyle.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>

namespace ui {
namespace {

// A style's icon, asked of the style the first time it is drawn or measured.
class DeferredStyleIcon : public QIconEngine {
public:
    DeferredStyleIcon(const QStyle* style, QStyle::StandardPixmap which) : m_style(style), m_which(which) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    // A copy made before the first use loads the icon for itself; one made later carries the
    // loaded icon.
    QIconEngine* clone() const override { return new DeferredStyleIcon(*this); }
    QString key() const override { return QStringLiteral("dravine-deferred-style-icon"); }

private:
    const QIcon& icon() {
        if (!m_loaded) {
            // The style may be destroyed before the icon is used: the QPointer is then null and
            // the icon stays empty, drawing nothing. m_loaded is set either way, so the style is
            // asked at most once by this engine.
            if (m_style) m_icon = m_style->standardIcon(m_which);
            m_loaded = true;
        }
        return m_icon;
    }
    QPointer<const QStyle> m_style;
    QStyle::StandardPixmap m_which;
    QIcon m_icon;
    bool m_loaded = false;
};

// A number as Qt writes it in a pixmap key: its bytes in memory order, each as its low then its
// high hexadecimal digit.
template <typename T>
QString keyNumber(T value) {
    // The width is fixed, two digits a byte: 8 for a uint, 16 for a quint64. With the lowest byte
    // first in memory, the uint 0x12 gives "21000000".
    static constexpr char16_t digits[] = u"0123456789abcdef";
    QString out;
    // Unsigned bytes, so that the shift by 4 leaves an index from 0 to 15 even for 0x80 and above.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out += QChar(digits[bytes[i] & 0xF]);
        out += QChar(digits[bytes[i] >> 4]);
    }
    return out;
}

}  // namespace

QIcon StartupStyle::standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const {
    // The engine asks baseStyle(), not this style: asking this one would return another deferred
    // icon, without end. A request with an option goes straight through, since the engine does not
    // keep the option for later.
    if (option == nullptr && (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton))
        return QIcon(new DeferredStyleIcon(baseStyle(), which));
    return QProxyStyle::standardIcon(which, option, widget);
}

QString pixmapFileKey(const QString& path) {
    // The path, the file's date and size, then the pixel type (0: a pixmap, not a bitmap).
    const QFileInfo info(path);
    // The casts settle how many digits each number takes; another type would change the key, and
    // the lookup would miss.
    return QStringLiteral("qt_pixmap") + info.absoluteFilePath() +
           keyNumber(static_cast<uint>(info.lastModified().toSecsSinceEpoch())) +
           keyNumber(static_cast<quint64>(info.size())) + keyNumber(0u);
}

QPixmap preloadGroupBoxFrame(const QString& styleName) {
    if (styleName.compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) return {};
    const QString path = QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
    if (!QFileInfo::exists(path)) return {};
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    // A failed read is not cached, as the style would then find an empty frame instead of reading
    // the file.
    if (image.isNull()) return {};
    const QPixmap frame = QPixmap::fromImage(image);
    QPixmapCache::insert(pixmapFileKey(path), frame);
    return frame;
}

void installStartupStyle() {
    // Read before setStyle, after which style() is the wrapper. The name serves twice: to build
    // the base style and to decide whether the frame is wanted.
    const QString styleName = QApplication::style()->name();
    QApplication::setStyle(new StartupStyle(styleName));
    (void)preloadGroupBoxFrame(styleName);
}

}  // namespace ui
