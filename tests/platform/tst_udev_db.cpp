/*
 * Checks the two steps that turn a udev database record into readable text. parseUdevRecord picks
 * the E: properties out of a record and leaves their values encoded, and decodeUdevEscapes turns
 * the \xNN escapes of one value back into bytes. The tests are pure string work and need neither
 * udev nor a device.
 */
#include "platform/drives/linux/udev_db.h"

#include <QTest>

class TestUdevDb : public QObject
{
    Q_OBJECT

private slots:
    void record();
    void decode_data();
    void decode();
};

void TestUdevDb::record()
{
    // The S: and I: lines are skipped, as are E: lines without a key or without an equals sign. A
    // value may be empty, and it runs from the first equals sign on, so WITH keeps "an=equals".
    const auto p = platform::parseUdevRecord("S:disk/by-label/USB\\x20DISK\n"
                                             "I:1234\n"
                                             "E:ID_FS_LABEL=USB_DISK\n"
                                             "E:ID_FS_LABEL_ENC=USB\\x20DISK\n"
                                             "E:ID_FS_UUID=1A2B-3C4D\n"
                                             "E:EMPTY=\n"
                                             "E:=no key\n"
                                             "E:NO_EQUALS\n"
                                             "E:WITH=an=equals\n"
                                             "E:ID_FS_UUID=5E6F-7A8B"); // last one wins, no newline
    const std::map<std::string, std::string> expected = {{"ID_FS_LABEL", "USB_DISK"},
                                                         {"ID_FS_LABEL_ENC", "USB\\x20DISK"},
                                                         {"ID_FS_UUID", "5E6F-7A8B"},
                                                         {"EMPTY", ""},
                                                         {"WITH", "an=equals"}};
    QVERIFY(p == expected);
}

void TestUdevDb::decode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << QByteArray("STICK") << QByteArray("STICK");
    QTest::newRow("blank") << QByteArray("USB\\x20DISK") << QByteArray("USB DISK");
    QTest::newRow("slash and upper-case hex") << QByteArray("a\\x2Fb") << QByteArray("a/b");
    // The decoded backslash is plain output and does not start another escape.
    QTest::newRow("backslash") << QByteArray("a\\x5cb") << QByteArray("a\\b");
    // Each escape stands for one byte, so the two bytes of an é come from two escapes in a row.
    QTest::newRow("utf-8") << QByteArray("\\xc3\\xa9t\\xc3\\xa9")
                           << QByteArray("\xc3\xa9t\xc3\xa9");
    // Whatever is not \x with two hex digits after it stays as it was written, here and in the
    // next two rows.
    QTest::newRow("not hex") << QByteArray("\\xzz") << QByteArray("\\xzz");
    QTest::newRow("cut short") << QByteArray("a\\x2") << QByteArray("a\\x2");
    QTest::newRow("other escape") << QByteArray("\\n") << QByteArray("\\n");
}

void TestUdevDb::decode()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(platform::decodeUdevEscapes(text.toStdString())), expected);
}

QTEST_GUILESS_MAIN(TestUdevDb)
#include "tst_udev_db.moc"
