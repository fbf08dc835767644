// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the program's icon into a PNG of a given size for the desktop's icon
// theme: an XPM picture scaled nearest-neighbour (it is pixel art, and
// smoothing would blur its edges), or the SVG drawing rendered at that size.
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: brelvox-icon-png INPUT.xpm|INPUT.svg SIZE OUTPUT.png\n");
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[3]);
    bool isNumber = false;
    const int size = QString::fromLocal8Bit(argv[2]).toInt(&isNumber);
    if (!isNumber || size <= 0) {
        std::fprintf(stderr, "brelvox-icon-png: size \"%s\" is not a positive number\n", argv[2]);
        return 2;
    }

    QImageReader reader(input);
    if (input.endsWith(QLatin1String(".svg")))
        reader.setScaledSize(QSize(size, size));
    QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "brelvox-icon-png: cannot read %s: %s\n", argv[1],
                     qPrintable(reader.errorString()));
        return 1;
    }
    if (image.size() != QSize(size, size))
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!image.convertToFormat(QImage::Format_ARGB32).save(output, "PNG")) {
        std::fprintf(stderr, "brelvox-icon-png: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
