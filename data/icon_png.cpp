// Turns the program's XPM icon into a PNG of a given size for the desktop's
// icon theme. Scaling is nearest-neighbour: the icon is pixel art, and
// smoothing would blur its edges.
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: brelvox-icon-png INPUT.xpm SIZE OUTPUT.png\n");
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

    QImage image(input, "XPM");
    if (image.isNull()) {
        std::fprintf(stderr, "brelvox-icon-png: cannot read %s as an XPM image\n", argv[1]);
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
