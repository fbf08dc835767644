// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/cursor_resource.h"

#include <QBitmap>
#include <QFile>
#include <QPixmap>
#include <QRegularExpression>

#include <array>
#include <cstdint>

namespace platform {

namespace {

// Each cursor is an XBM image beside an XBM mask named <name>_mask.
constexpr std::array cursorNames{"TANGAN"};

// XBM keeps the hot spot in "#define <name>_x_hot N" lines; without them -1
// lets QCursor take the middle, as X does for a bitmap without a hot spot.
int hotSpotCoordinate(const QByteArray &xbm, const char *axis)
{
    const QRegularExpression define(
        QStringLiteral(R"(^#define\s+\w+_%1_hot\s+(\d+)\s*$)").arg(QLatin1String(axis)),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = define.match(QString::fromLatin1(xbm));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

std::optional<QCursor> loadCursor(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray xbm = file.readAll();

    // QBitmap::load would keep the depth of the screen; fromImage keeps one bit.
    const QImage image = QImage::fromData(xbm, "XBM");
    const QImage maskImage(path + QStringLiteral("_mask"), "XBM");
    if (image.isNull() || maskImage.isNull())
        return std::nullopt;
    const QBitmap bitmap = QBitmap::fromImage(image);
    const QBitmap mask = QBitmap::fromImage(maskImage);
    if (bitmap.size() != mask.size())
        return std::nullopt;
    return QCursor(bitmap, mask, hotSpotCoordinate(xbm, "x"), hotSpotCoordinate(xbm, "y"));
}

} // namespace

std::optional<QCursor> loadCursorResource(const char *name)
{
    // Small values are integer resource ids, which name no cursor of ours.
    if (reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF)
        return std::nullopt;
    const QLatin1String wanted(name);
    for (const char *cursorName : cursorNames) {
        if (wanted.compare(QLatin1String(cursorName), Qt::CaseInsensitive) == 0)
            return loadCursor(QStringLiteral(":/resources/") + QLatin1String(cursorName));
    }
    return std::nullopt;
}

QIcon loadMainIcon()
{
    QIcon icon;
    for (const auto *path :
         {":/resources/MAINICON_128", ":/resources/MAINICON_64", ":/resources/MAINICON_48",
          ":/resources/MAINICON_32", ":/resources/MAINICON_16"}) {
        const QPixmap pixmap(QString::fromLatin1(path));
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace platform
