// What the window's start-up sets up to draw its first paint without loading Qt's image plug-ins:
// it must give what Qt's own reading gives.
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QPixmapCache>
#include <gtest/gtest.h>

#include "ui/StartupStyle.h"

namespace {

const QString kGroupBoxFrame = QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");

TEST(StartupStyle, GroupBoxFrameIsFoundReadUnderQtsOwnKey) {
    QPixmapCache::clear();
    const QPixmap cached = ui::preloadGroupBoxFrame(QStringLiteral("Fusion"));
    ASSERT_FALSE(cached.isNull());
    // What the style reads is the pixmap put in the cache: a key that is no longer Qt's shows here.
    const QPixmap read(kGroupBoxFrame);
    EXPECT_EQ(read.cacheKey(), cached.cacheKey());
    EXPECT_EQ(cached.toImage(), QImageReader(kGroupBoxFrame).read().convertToFormat(cached.toImage().format()));
    QPixmapCache::clear();
    EXPECT_TRUE(ui::preloadGroupBoxFrame(QStringLiteral("Windows")).isNull());
}

TEST(StartupStyle, ExtensionArrowIsTheStylesOnceDrawn) {
    ui::StartupStyle style(QStringLiteral("fusion"));
    for (const auto which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton,
                             QStyle::SP_DialogOkButton}) {
        const QIcon mine = style.standardIcon(which);
        const QIcon base = style.baseStyle()->standardIcon(which);
        ASSERT_FALSE(mine.isNull()) << which;
        EXPECT_EQ(mine.availableSizes(), base.availableSizes()) << which;
        EXPECT_EQ(mine.actualSize(QSize(16, 16)), base.actualSize(QSize(16, 16))) << which;
        EXPECT_EQ(mine.pixmap(16).toImage(), base.pixmap(16).toImage()) << which;
    }
}

}  // namespace
