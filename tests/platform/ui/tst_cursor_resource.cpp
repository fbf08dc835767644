// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/cursor_resource.h"

#include <QBitmap>
#include <QImage>
#include <QSet>
#include <QTest>

#include <cstdint>

using platform::loadCursorResource;
using platform::loadMainIcon;

namespace {

// A set bit of a QBitmap comes out of toImage() as a black pixel.
bool isSet(const QImage &bits, int x, int y)
{
    // The two colours of a one-bit image have grey values 0 and 255, so the middle value tells
    // them apart whatever order its colour table has.
    return qGray(bits.pixel(x, y)) < 128;
}

// Set where the cursor is opaque. The mask alone says nothing of the colour there: that takes the
// bitmap as well.
QImage maskOf(const QCursor &cursor)
{
    return cursor.mask().toImage();
}

QImage bitmapOf(const QCursor &cursor)
{
    return cursor.bitmap().toImage();
}

} // namespace

// Loads the cursor and the program's icon through the two loaders and looks at what comes back,
// down to single pixels. The cursor is checked for its size and hot spot, then for its drawing,
// where mask and bitmap are read together: mask and bitmap set is black, mask alone is white,
// neither is transparent. Names that are no cursor must give an empty optional, not some default
// cursor.
class TestCursorResource : public QObject
{
    Q_OBJECT

private slots:
    void handCursorLoads_data();
    void handCursorLoads();
    void handCursorShape();
    void unknownNamesGiveNothing_data();
    void unknownNamesGiveNothing();
    void mainIconSizes();
    void mainIconColours_data();
    void mainIconColours();
};

// The three spellings must find the same cursor, so the lookup may not depend on case.
void TestCursorResource::handCursorLoads_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("as stored") << QByteArray("TANGAN");
    QTest::newRow("lower case") << QByteArray("tangan");
    QTest::newRow("mixed case") << QByteArray("TanGan");
}

void TestCursorResource::handCursorLoads()
{
    QFETCH(QByteArray, name);
    const std::optional<QCursor> cursor = loadCursorResource(name.constData());
    QVERIFY(cursor.has_value());
    // A QCursor built from bitmaps Qt does not accept falls back to the arrow, so the shape shows
    // that these were taken.
    QCOMPARE(cursor->shape(), Qt::BitmapCursor);
    QCOMPARE(cursor->bitmap().size(), QSize(32, 32));
    QCOMPARE(cursor->mask().size(), QSize(32, 32));
    QCOMPARE(cursor->hotSpot(), QPoint(5, 0));
}

void TestCursorResource::handCursorShape()
{
    const std::optional<QCursor> cursor = loadCursorResource("TANGAN");
    QVERIFY(cursor.has_value());
    const QImage mask = maskOf(*cursor);
    const QImage bitmap = bitmapOf(*cursor);
    // The sizes come first because the checks below read pixels up to (31, 31).
    QCOMPARE(mask.size(), QSize(32, 32));
    QCOMPARE(bitmap.size(), QSize(32, 32));

    // The fingertip is the hot spot, drawn in the black outline.
    QVERIFY(isSet(mask, 5, 0));
    QVERIFY(isSet(bitmap, 5, 0));
    // The top row may be opaque from x = 3 to x = 7 only: a fingertip around the hot spot, and
    // nothing else as high as it.
    for (int x = 0; x < mask.width(); ++x) {
        if (isSet(mask, x, 0))
            QVERIFY2(qAbs(x - 5) <= 2, qPrintable(QStringLiteral("opaque at (%1, 0)").arg(x)));
    }

    for (const QPoint corner : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)})
        QVERIFY2(!isSet(mask, corner.x(), corner.y()),
                 qPrintable(QStringLiteral("corner (%1, %2)").arg(corner.x()).arg(corner.y())));

    // A black bit outside the mask would invert the screen under it on X11.
    int black = 0;
    int white = 0;
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            // With the check on the mask, a black pixel counted below is known to be an opaque
            // one.
            if (isSet(bitmap, x, y))
                QVERIFY2(isSet(mask, x, y), qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
            // Transparent pixels count for neither colour, so black and white add up to the opaque
            // area.
            if (isSet(mask, x, y))
                ++(isSet(bitmap, x, y) ? black : white);
        }
    }
    // An outlined hand, not a silhouette of one colour.
    QVERIFY(black > 0);
    // The division drops the remainder: 101 black pixels give 50, so at least 51 white ones are
    // needed.
    QVERIFY(white > black / 2);
}

void TestCursorResource::unknownNamesGiveNothing_data()
{
    // "TANGANX" and "TANGA" differ from the real name by one letter at the end: a lookup that
    // compared just the beginning, in either direction, would take one of them.
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("other cursor") << QByteArray("ARROW");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("longer") << QByteArray("TANGANX");
    QTest::newRow("shorter") << QByteArray("TANGA");
    QTest::newRow("mask alone") << QByteArray("TANGAN_mask");
    QTest::newRow("icon") << QByteArray("MAINICON_32");
}

void TestCursorResource::unknownNamesGiveNothing()
{
    QFETCH(QByteArray, name);
    QVERIFY(!loadCursorResource(name.constData()).has_value());
}

void TestCursorResource::mainIconSizes()
{
    const QIcon icon = loadMainIcon();
    const QList<QSize> sizes = icon.availableSizes();
    // Docks and task switchers ask for the larger ones.
    for (int size : {16, 32, 48, 64, 128})
        QVERIFY2(sizes.contains(QSize(size, size)),
                 qPrintable(QStringLiteral("no %1x%1 image").arg(size)));
    // Together with the loop this makes the list exact: the five sizes above and no further one.
    QCOMPARE(sizes.size(), 5);
}

void TestCursorResource::mainIconColours_data()
{
    QTest::addColumn<int>("extent");
    QTest::newRow("32") << 32;
    QTest::newRow("16") << 16;
}

void TestCursorResource::mainIconColours()
{
    QFETCH(int, extent);
    // ARGB32 holds colours not multiplied by their alpha, so a pixel can be compared with the
    // palette as it is.
    const QImage image = loadMainIcon()
                             .pixmap(QSize(extent, extent))
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    // QIcon may give a smaller pixmap than the one asked for, which would leave the colour checks
    // on another image.
    QCOMPARE(image.size(), QSize(extent, extent));

    // The classic 16-colour palette.
    static const QSet<QRgb> palette{
        qRgb(0x00, 0x00, 0x00), qRgb(0x80, 0x00, 0x00), qRgb(0x00, 0x80, 0x00),
        qRgb(0x80, 0x80, 0x00), qRgb(0x00, 0x00, 0x80), qRgb(0x80, 0x00, 0x80),
        qRgb(0x00, 0x80, 0x80), qRgb(0xC0, 0xC0, 0xC0), qRgb(0x80, 0x80, 0x80),
        qRgb(0xFF, 0x00, 0x00), qRgb(0x00, 0xFF, 0x00), qRgb(0xFF, 0xFF, 0x00),
        qRgb(0x00, 0x00, 0xFF), qRgb(0xFF, 0x00, 0xFF), qRgb(0x00, 0xFF, 0xFF),
        qRgb(0xFF, 0xFF, 0xFF)};
    QSet<QRgb> used;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The colour of a fully transparent pixel is never seen, so it need not be in the
            // palette.
            if (qAlpha(pixel) == 0)
                continue;
            // No soft edges: a pixel is either fully transparent or fully opaque. The palette
            // lookup relies on it too, since qRgb() sets alpha to 255 and the whole value is
            // compared.
            QCOMPARE(qAlpha(pixel), 255);
            QVERIFY2(palette.contains(pixel),
                     qPrintable(QStringLiteral("(%1, %2) is #%3")
                                    .arg(x)
                                    .arg(y)
                                    .arg(pixel & 0xFFFFFF, 6, 16, QLatin1Char('0'))));
            // Transparent pixels never get here, so an empty image leaves the set empty and fails
            // the count below.
            used.insert(pixel);
        }
    }
    // A picture, not a blank square.
    QVERIFY(used.size() >= 4);
}

QTEST_MAIN(TestCursorResource)
#include "tst_cursor_resource.moc"
