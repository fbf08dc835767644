// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/linux/udev_escapes.h"

#include <QTest>

// Runs platform::decodeUdevEscapes over a table of escaped byte strings and compares each result
// byte for byte with the expected one.
class TestUdevEscapes : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
};

void TestUdevEscapes::decode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << QByteArray("STICK") << QByteArray("STICK");
    QTest::newRow("blank") << QByteArray("USB\\x20DISK") << QByteArray("USB DISK");
    QTest::newRow("slash and upper-case hex") << QByteArray("a\\x2Fb") << QByteArray("a/b");
    QTest::newRow("backslash") << QByteArray("a\\x5cb") << QByteArray("a\\b");
    // An escape stands for one byte, not one character: é is the pair \xc3 \xa9 and so takes two
    // escapes.
    QTest::newRow("utf-8") << QByteArray("\\xc3\\xa9t\\xc3\\xa9")
                           << QByteArray("\xc3\xa9t\xc3\xa9");
    // From here on the text must come back unchanged, since only a backslash, an x and two hex
    // digits make an escape.
    QTest::newRow("not hex") << QByteArray("\\xzz") << QByteArray("\\xzz");
    QTest::newRow("cut short") << QByteArray("a\\x2") << QByteArray("a\\x2");
    QTest::newRow("other escape") << QByteArray("\\n") << QByteArray("\\n");
}

void TestUdevEscapes::decode()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(platform::decodeUdevEscapes(text.toStdString())), expected);
}

QTEST_GUILESS_MAIN(TestUdevEscapes)
#include "tst_udev_escapes.moc"
