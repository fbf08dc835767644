// SPDX-License-Identifier: GPL-3.0-or-later
// Checks that an installed icon PNG is the picture it was made from: an XPM
// picture enlarged by nearest neighbour (every pixel of the PNG has the
// colour of the source pixel it falls on), or the SVG drawing rendered at the
// PNG's size.
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: icon-compare SOURCE.xpm|SOURCE.svg ICON.png\n");
        return 2;
    }
    const QImage icon =
        QImage(QString::fromLocal8Bit(argv[2]), "PNG").convertToFormat(QImage::Format_ARGB32);
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    if (reader.format() == "svg")
        reader.setScaledSize(icon.size());
    const QImage source = reader.read().convertToFormat(QImage::Format_ARGB32);
    if (source.isNull() || icon.isNull()) {
        std::fprintf(stderr, "icon-compare: cannot read %s\n", source.isNull() ? argv[1] : argv[2]);
        return 1;
    }
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const int sx = x * source.width() / icon.width();
            const int sy = y * source.height() / icon.height();
            if (icon.pixel(x, y) != source.pixel(sx, sy)) {
                std::fprintf(
                    stderr, "icon-compare: %s pixel (%d,%d) is #%08x, %s pixel (%d,%d) is #%08x\n",
                    argv[2], x, y, icon.pixel(x, y), argv[1], sx, sy, source.pixel(sx, sy));
                return 1;
            }
        }
    }
    return 0;
}
