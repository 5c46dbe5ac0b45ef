#include "ui/FontMapping.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <algorithm>
#include <cstring>

namespace ui {

int logicalHeight(int points, int pixelsPerInch) {
    const long p = static_cast<long>(points) * pixelsPerInch;
    // MulDiv(points, dpi, 72): rounded half away from zero.
    const long q = p >= 0 ? (p + 36) / 72 : -((-p + 36) / 72);
    return static_cast<int>(-q);
}

QString familleEffective(const QString& face) {
    static const QString fixed = [] {
        const QStringList families = QFontDatabase::families();
        for (const QString& f : {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                                 QStringLiteral("Noto Sans Mono"), QStringLiteral("Courier New")})
            if (families.contains(f)) return f;
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    if (face.isEmpty() || face.compare(QStringLiteral("System"), Qt::CaseInsensitive) == 0) return fixed;
    if (!QFontDatabase::families().contains(face, Qt::CaseInsensitive)) return fixed;
    return face;
}

QString fontName(const settings::TLogFont& lf) {
    const auto end = std::find(lf.lfFaceName.begin(), lf.lfFaceName.end(), '\0');
    return QString::fromUtf8(lf.lfFaceName.data(), static_cast<qsizetype>(end - lf.lfFaceName.begin()));
}

void setFontName(settings::TLogFont& lf, const QString& face) {
    QByteArray bytes = face.toUtf8();
    if (bytes.size() > 31) {
        bytes.truncate(31);
        // Do not leave half of a multi-byte character at the end.
        while (!bytes.isEmpty() && (static_cast<unsigned char>(bytes.back()) & 0xC0) == 0x80) bytes.chop(1);
        if (!bytes.isEmpty() && (static_cast<unsigned char>(bytes.back()) & 0xC0) == 0xC0) bytes.chop(1);
    }
    lf.lfFaceName.fill('\0');
    std::memcpy(lf.lfFaceName.data(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QFont toQFont(const settings::TLogFont& lf) {
    QFont f(familleEffective(fontName(lf)));
    f.setStyleHint(QFont::TypeWriter);
    int px = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
    if (lf.lfHeight > 0) px = std::max(1, px * 4 / 5);   // a cell height holds some leading
    if (px == 0) px = 13;                                  // Windows' default height
    f.setPixelSize(std::clamp(px, 4, 200));
    const int weight = lf.lfWeight <= 0 ? 400 : std::clamp<int>(lf.lfWeight, 100, 900);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    f.setKerning(false);
    return f;
}

}  // namespace ui
