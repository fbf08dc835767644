// SPDX-License-Identifier: GPL-3.0-or-later
// Saves what an X window shows as a PNG: the package test and the screenshot
// script use it on the installed program's windows, so the pictures come from
// the real program and need no hook in it.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: window-grab WINDOW-ID OUTPUT.png\n");
        return 2;
    }
    bool isNumber = false;
    const WId window = QString::fromLocal8Bit(argv[1]).toULongLong(&isNumber, 0);
    if (!isNumber || window == 0) {
        std::fprintf(stderr, "window-grab: \"%s\" is not a window id\n", argv[1]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
    if (picture.isNull()) {
        std::fprintf(stderr, "window-grab: window %s gave no picture\n", argv[1]);
        return 1;
    }
    if (!picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "window-grab: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
