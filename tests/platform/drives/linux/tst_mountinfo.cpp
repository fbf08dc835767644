// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/linux/mountinfo.h"

#include <QTest>

#include <sys/sysmacros.h>

using platform::MountEntry;

// Checks how lines in the format of Linux's /proc/self/mountinfo become MountEntry values, how
// escaped fields are decoded and which file system types count as network ones. Each function with
// a _data partner runs once for every row that partner adds; malformedLinesAreSkipped() has a
// single fixed text instead. Everything works on strings given here, so no real mount is read and
// the functions need no order among themselves.
class TestMountInfo : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void malformedLinesAreSkipped();
    void unescape_data();
    void unescape();
    void networkFilesystems_data();
    void networkFilesystems();
};

void TestMountInfo::parse_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("mountId");
    QTest::addColumn<uint>("major");
    QTest::addColumn<uint>("minor");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<QString>("fsType");
    QTest::addColumn<QString>("source");

    // Read as mount id 28, device 254:0, root "/" and mount point "/". The second number and both
    // option lists have no column here and are not compared.
    QTest::newRow("no optional fields")
        << QByteArray("28 1 254:0 / / rw,relatime - ext4 /dev/vda rw") << 28 << 254u << 0u << "/"
        << "/"
        << "ext4"
        << "/dev/vda";
    // Between the options and the lone "-" there can be any number of optional fields, so the file
    // system type cannot be found at a fixed position.
    QTest::newRow("several optional fields")
        << QByteArray("41 31 8:17 / /media/u/S rw shared:21 master:3 propagate_from:2 - vfat "
                      "/dev/sdb1 rw,uid=1000")
        << 41 << 8u << 17u << "/"
        << "/media/u/S"
        << "vfat"
        << "/dev/sdb1";
    QTest::newRow("bind of a folder")
        << QByteArray("40 30 8:17 /photos /home/u/photos rw - vfat /dev/sdb1 rw") << 40 << 8u << 17u
        << "/photos"
        << "/home/u/photos"
        << "vfat"
        << "/dev/sdb1";
    // The doubled backslash puts the four characters \040 into the line. Fields must be split
    // before they are decoded; otherwise the blank in "/a b" would cut the root in two. The source
    // is decoded as well.
    QTest::newRow("blank, tab, newline, backslash")
        << QByteArray("44 31 179:1 /a\\040b /m/my\\040card\\011x\\012y\\134z rw - exfat "
                      "/dev/mmc\\040x rw")
        << 44 << 179u << 1u << "/a b"
        << "/m/my card\tx\ny\\z"
        << "exfat"
        << "/dev/mmc x";
    // The first "-" here is the mount point, the fifth field. The search for the separator has to
    // begin after the fixed fields, or the line would be cut too early.
    QTest::newRow("a mount point named -")
        << QByteArray("9 1 8:3 / - rw - ext4 /dev/sda3 rw") << 9 << 8u << 3u << "/"
        << "-"
        << "ext4"
        << "/dev/sda3";
    QTest::newRow("network") << QByteArray("50 28 0:50 / /net/e rw - nfs4 server:/export rw") << 50
                             << 0u << 50u << "/"
                             << "/net/e"
                             << "nfs4"
                             << "server:/export";
    // The minor number is 2^20 - 1, far beyond 8 bits, so it would be lost if the device were
    // packed in the old 16-bit way.
    QTest::newRow("large device numbers")
        << QByteArray("7 1 259:1048575 / /x rw - ext4 /dev/nvme0n1p9 rw") << 7 << 259u << 1048575u
        << "/"
        << "/x"
        << "ext4"
        << "/dev/nvme0n1p9";
}

void TestMountInfo::parse()
{
    QFETCH(QByteArray, line);
    QFETCH(int, mountId);
    QFETCH(uint, major);
    QFETCH(uint, minor);
    QFETCH(QString, root);
    QFETCH(QString, mountPoint);
    QFETCH(QString, fsType);
    QFETCH(QString, source);

    const auto entries = platform::parseMountInfo(line.toStdString());
    // Must hold before front() is used, which is undefined on an empty vector.
    QCOMPARE(entries.size(), std::size_t(1));
    const MountEntry &e = entries.front();
    QCOMPARE(e.mountId, mountId);
    // The device is kept as one packed number, so the expected value is built with makedev() too.
    QCOMPARE(e.device, makedev(major, minor));
    QCOMPARE(QString::fromStdString(e.root), root);
    QCOMPARE(QString::fromStdString(e.mountPoint), mountPoint);
    QCOMPARE(QString::fromStdString(e.fsType), fsType);
    QCOMPARE(QString::fromStdString(e.source), source);
}

void TestMountInfo::malformedLinesAreSkipped()
{
    // One fault per line, such as a missing separator, a missing source or a number that does not
    // parse. In the line without a mount point, the "-" takes the fifth place and no separator
    // follows. The last line is valid, which shows that bad lines do not stop the parsing and that
    // the text may end without a newline.
    const std::string text = "\n"
                             "garbage\n"
                             "1 2 8:1 / /no-dash rw ext4 /dev/sda1 rw\n"
                             "1 2 8:1 / /short - ext4\n"
                             "x 2 8:1 / /bad-id rw - ext4 /dev/sda1 rw\n"
                             "1 2 81 / /bad-device rw - ext4 /dev/sda1 rw\n"
                             "1 2 8:x / /bad-minor rw - ext4 /dev/sda1 rw\n"
                             "1 2 8:1 / - ext4 /dev/sda1 rw\n"
                             "1 2 8:1 - - rw - ext4\n"
                             "30 28 8:2 / /home rw - ext4 /dev/sda2 rw"; // no final newline
    const auto entries = platform::parseMountInfo(text);
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(entries.front().mountPoint, std::string("/home"));
}

// A backslash and three octal digits stand for one byte. Anything that does not fit this is kept
// as it is.
void TestMountInfo::unescape_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << QByteArray("/media/u/STICK") << QByteArray("/media/u/STICK");
    QTest::newRow("blank") << QByteArray("a\\040b") << QByteArray("a b");
    QTest::newRow("tab") << QByteArray("a\\011b") << QByteArray("a\tb");
    QTest::newRow("newline") << QByteArray("a\\012b") << QByteArray("a\nb");
    QTest::newRow("backslash") << QByteArray("a\\134b") << QByteArray("a\\b");
    // Decoding is a single pass: \134 gives a backslash, and the "040" after it stays plain text
    // instead of forming a new escape.
    QTest::newRow("escaped backslash before digits")
        << QByteArray("\\134040") << QByteArray("\\040");
    // Octal 303 is 0xC3 and 251 is 0xA9, two bytes that form one UTF-8 character. Each is decoded
    // on its own.
    QTest::newRow("high byte") << QByteArray("\\303\\251") << QByteArray("\xc3\xa9");
    QTest::newRow("at the end") << QByteArray("x\\040") << QByteArray("x ");
    QTest::newRow("too short") << QByteArray("x\\04") << QByteArray("x\\04");
    QTest::newRow("not octal") << QByteArray("\\089") << QByteArray("\\089");
    // Octal 777 is 511, more than the 255 a byte can hold, so the text stays unchanged.
    QTest::newRow("beyond a byte") << QByteArray("\\777") << QByteArray("\\777");
    QTest::newRow("lone backslash") << QByteArray("\\") << QByteArray("\\");
}

void TestMountInfo::unescape()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(platform::unescapeMountField(field.toStdString())),
             expected);
}

void TestMountInfo::networkFilesystems_data()
{
    QTest::addColumn<QString>("fsType");
    QTest::addColumn<bool>("network");
    for (const char *t : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "sshfs", "fuse.sshfs",
                          "fuse.rclone", "virtiofs"})
        QTest::newRow(t) << QString::fromLatin1(t) << true;
    // Near misses: "nfsd" starts like "nfs", and "fuse." has nothing after the dot. A plain prefix
    // test would wrongly accept "nfsd".
    for (const char *t : {"ext4", "vfat", "tmpfs", "fuse", "fuse.gvfsd-fuse", "fuseblk", "overlay",
                          "fuse.", "nfsd", ""})
        QTest::newRow(*t ? t : "empty") << QString::fromLatin1(t) << false;
}

void TestMountInfo::networkFilesystems()
{
    QFETCH(QString, fsType);
    QFETCH(bool, network);
    QCOMPARE(platform::isNetworkFilesystem(fsType.toStdString()), network);
}

// Needs no display: this macro creates a QCoreApplication only.
QTEST_GUILESS_MAIN(TestMountInfo)
#include "tst_mountinfo.moc"
