#pragma once
// What the window's first paint would pay only to find the format of pictures it knows are PNG:
// Qt's image reader, left to find a format (even one named), loads every image plug-in (GIF,
// ICO, JPEG and the JPEG library) to ask each one first.

#include <QProxyStyle>
#include <QString>

namespace ui {

// The style Qt chose (or -style named), but for the arrow of a menu bar's extension button:
// every menu bar builds that button, shown only when the bar is too narrow for its menus, and
// the style reads its icon at once. Here it is asked of the style when first drawn or measured.
class StartupStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

// The key under which QPixmap(fileName) keeps a picture file it has read in QPixmapCache.
[[nodiscard]] QString pixmapFileKey(const QString& path);

// Fusion draws every group box from a picture of Qt's resources, read with QPixmap(fileName).
// Read here as the PNG it is and put where QPixmap looks first, the style finds it read (should
// the key not be Qt's, the style reads the file itself, as before). Nothing for another style.
// Returns the picture put in the cache, null when none.
QPixmap preloadGroupBoxFrame(const QString& styleName);

// Both of the above for the application, before its first window.
void installStartupStyle();

}  // namespace ui
