// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/linux/volume_superblock.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Tests the superblock reader from two sides: volumes made by the real mkfs tools must give their
// type and label, and anything else must give no result. Images and unusable files go through
// readSuperblock by path, while crafted buffers go straight to probeSuperblock. A row of images
// whose tool is not installed is skipped without affecting the others.
class TestVolumeSuperblock : public QObject
{
    Q_OBJECT

private slots:
    void images_data();
    void images();
    void notAFilesystem_data();
    void notAFilesystem();
    void unreadable();
};

void TestVolumeSuperblock::images_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("fsType");
    QTest::addColumn<QString>("label");

    QTest::newRow("FAT12") << "mkfs.fat" << QStringList{"-F", "12", "-C", "-n", "FLOPPY"} << "vfat"
                           << "FLOPPY";
    QTest::newRow("FAT16, blank inside")
        << "mkfs.fat" << QStringList{"-F", "16", "-C", "-n", "MY DISK"} << "vfat"
        << "MY DISK";
    QTest::newRow("FAT32") << "mkfs.fat" << QStringList{"-F", "32", "-C", "-n", "USB32"} << "vfat"
                           << "USB32";
    // Without -n mkfs.fat stores the filler NO NAME as the label, which must be read as no label.
    QTest::newRow("FAT, no label") << "mkfs.fat" << QStringList{"-F", "16", "-C"} << "vfat"
                                   << "";
    QTest::newRow("ext2") << "mke2fs" << QStringList{"-q", "-F", "-t", "ext2", "-L", "old"}
                          << "ext2"
                          << "old";
    QTest::newRow("ext3") << "mke2fs" << QStringList{"-q", "-F", "-t", "ext3", "-L", "journal"}
                          << "ext3"
                          << "journal";
    // Sixteen characters fill the ext label field, so no zero byte ends it.
    QTest::newRow("ext4, full-length label")
        << "mke2fs" << QStringList{"-q", "-F", "-t", "ext4", "-L", "sixteen-chars-ok"} << "ext4"
        << "sixteen-chars-ok";
    // Only the type is expected for exFAT: the label EX is written but not reported.
    QTest::newRow("exFAT") << "mkfs.exfat" << QStringList{"-L", "EX"} << "exfat"
                           << "";
}

void TestVolumeSuperblock::images()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    QFETCH(QString, fsType);
    QFETCH(QString, label);

    const QString program =
        QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin", "/usr/bin"});
    if (program.isEmpty())
        QSKIP("the filesystem's tool is not installed");
    QTemporaryDir tmp;
    const QString image = tmp.filePath("volume.img");
    // Tools without -C format an existing file, so it is given 64 MiB first, the same as
    // mkfs.fat's 65536 KiB.
    if (!args.contains("-C")) {
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(64 * 1024 * 1024));
    }
    QProcess p;
    // mkfs.fat -C makes the file itself, given its size in KiB after the name.
    p.start(program,
            args.contains("-C") ? args + QStringList{image, "65536"} : args + QStringList{image});
    QVERIFY(p.waitForFinished(30000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());

    const auto info = platform::readSuperblock(image.toStdString());
    QVERIFY(info);
    QCOMPARE(QString::fromStdString(info->fsType), fsType);
    QCOMPARE(QString::fromStdString(info->label), label);
}

void TestVolumeSuperblock::notAFilesystem_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Full probe length, so that this row is refused for its content and not its size.
    const QByteArray zeros(int(platform::superblockProbeSize), '\0');
    QTest::newRow("zeros") << zeros;
    QTest::newRow("too short") << QByteArray(100, '\0');
    QByteArray bootSignatureOnly = zeros;
    bootSignatureOnly[510] = char(0x55);
    bootSignatureOnly[511] = char(0xAA);
    QTest::newRow("boot signature only (an MBR)") << bootSignatureOnly;
    QByteArray badSectorSize = bootSignatureOnly;
    // Name and signature fit FAT16 here; the bytes 0x00 0x03, low byte first, give a sector size
    // of 0x0300 = 768, which is no power of two.
    badSectorSize.replace(0x36, 5, "FAT16");
    badSectorSize[0x0B] = char(0x00);
    badSectorSize[0x0C] = char(0x03); // 768 bytes
    QTest::newRow("FAT name, impossible sector size") << badSectorSize;
}

void TestVolumeSuperblock::notAFilesystem()
{
    QFETCH(QByteArray, bytes);
    // The size is passed along because the buffers hold zero bytes, at which a plain C string
    // would end.
    QVERIFY(
        !platform::probeSuperblock(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
}

void TestVolumeSuperblock::unreadable()
{
    QTemporaryDir tmp;
    QVERIFY(!platform::readSuperblock(tmp.filePath("missing").toStdString()));
    QFile f(tmp.filePath("short"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // This file opens, but ends before offset 1024, where an ext superblock starts.
    f.write(QByteArray(1000, 'x'));
    f.close();
    QVERIFY(!platform::readSuperblock(f.fileName().toStdString()));
}

QTEST_GUILESS_MAIN(TestVolumeSuperblock)
#include "tst_volume_superblock.moc"
