// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/fixture_udev.h"
#include "platform/drives/host_drive_table.h"
#include "platform/drives/linux/volume_superblock.h"
#include "platform/shell/drive_type.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using platform::Drive;
using platform::HostDriveTable;

namespace {

// The fixture tree sits in the source directory, so tests that only look at it read it in place. A
// test that changes anything works on copyOfDesktop() instead, or it would alter the fixture for
// every later run.
const QString desktopFixture =
    QStringLiteral(BRELVOX_SOURCE_DIR "/tests/platform/fixtures/host/desktop");

// Puts all five sources under one directory, so a test controls the whole machine by editing files
// there. The default rescan interval of zero lets a lookup see an edit made just before it, which
// the tests that unplug and replug devices depend on.
HostDriveTable::Sources
sourcesIn(const QString &dir, std::chrono::milliseconds rescanAfter = std::chrono::milliseconds(0))
{
    const std::string d = dir.toStdString();
    return {d + "/sysfs", d + "/mountinfo", d + "/dev", fixtureUdev(d + "/udev"), rescanAfter};
}

// Creates missing parent folders and replaces old content, so it serves both for a new sysfs entry
// and for changing one. QVERIFY expands to a plain return: the helper has to return void, and a
// failure marks the test as failed but leaves only this helper, not the calling test.
void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Does not create folders, so the directory has to exist already. The text must bring its own
// newline, and it lands after the present lines, which matters where the order of mounts decides
// the result.
void appendFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    f.write(text);
}

// Drops the mount table's lines that mention the given major:minor.
void dropMounts(const QString &dir, const QByteArray &device)
{
    QFile f(dir + "/mountinfo");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray kept;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The spaces around the number make it match as a whole field: dropping 8:1 must not also
        // drop 8:17. The empty piece that split() yields after the last newline is skipped, or it
        // would come back as a blank line.
        if (!line.isEmpty() && !line.contains(' ' + device + ' '))
            kept += line + '\n';
    }
    // Closed before writeFile() opens the same path again and truncates it.
    f.close();
    writeFile(dir + "/mountinfo", kept);
}

// Writes the sysfs attributes of a whole disk. The size counts 512-byte sectors, so "8192" is 4
// MiB, the size makeImage() gives its files. diskSeq tells one attach or medium from the next:
// tests reuse a name and device number with a new diskSeq to play a different stick.
void addDisk(const QString &dir, const QString &name, const QByteArray &dev,
             const QByteArray &removable, const QByteArray &size, const QByteArray &diskSeq)
{
    const QString d = dir + "/sysfs/block/" + name;
    writeFile(d + "/dev", dev + '\n');
    writeFile(d + "/removable", removable + '\n');
    writeFile(d + "/size", size + '\n');
    writeFile(d + "/diskseq", diskSeq + '\n');
}

// A partition is a folder inside its disk's folder, and that nesting is what ties the two
// together, since the device numbers need not be related. It gets no diskseq of its own, and the
// size is the same for each partition made here.
void addPartition(const QString &dir, const QString &disk, const QString &name,
                  const QByteArray &dev, int number)
{
    const QString d = dir + "/sysfs/block/" + disk + '/' + name;
    writeFile(d + "/dev", dev + '\n');
    writeFile(d + "/partition", QByteArray::number(number) + '\n');
    writeFile(d + "/size", "2048000\n");
}

// Symbolic links are copied as links because sysfs/block/sdb is one, pointing into sysfs/devices.
// Removing the link then unplugs the stick while its device folder stays, so a test can plug the
// same stick in again. Returns an empty string if the copy fails, which callers check first; the
// path is good only while tmp lives.
QString copyOfDesktop(const QTemporaryDir &tmp)
{
    std::error_code ec;
    std::filesystem::copy(desktopFixture.toStdString(), tmp.path().toStdString(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::copy_symlinks,
                          ec);
    return ec ? QString() : tmp.path();
}

// A machine with only its system disk (sda1 on /), to which a test adds more.
QString bareMachine(const QTemporaryDir &tmp)
{
    // The system partition takes C, and with no floppy A and B stay empty, so the first volume a
    // test adds gets D.
    addDisk(tmp.path(), "sda", "8:0", "0", "500000000", "1");
    addPartition(tmp.path(), "sda", "sda1", "8:1", 1);
    writeFile(tmp.path() + "/mountinfo", "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    return tmp.path();
}

// Makes a 4 MiB file and runs the given mkfs tool on it, with the path as last argument. Returns
// false if the tool is not installed, the file cannot be made, or the tool fails or takes over 30
// seconds; callers then skip rather than fail. The folder of path must exist.
bool makeImage(const QString &path, const QString &tool, const QStringList &args)
{
    // Given a list of folders, findExecutable() searches just those and not PATH. The sbin folders
    // are named because an ordinary user's PATH often lacks them.
    const QString program =
        QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin", "/usr/bin"});
    if (program.isEmpty())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(4 * 1024 * 1024))
        return false;
    f.close();
    QProcess p;
    p.start(program, args + QStringList{path});
    // The exit code means something only after a normal exit, so a crashed tool is ruled out
    // first.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Asks for each letter in turn, so the result is in alphabetical order and one string comparison
// shows both missing and surplus drives.
QString letters(const HostDriveTable &table)
{
    QString found;
    for (char c = 'A'; c <= 'Z'; ++c) {
        if (table.drive(c))
            found += QLatin1Char(c);
    }
    return found;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. The class has no data members: each test builds its own table and
// temporary folder, so tests can run alone or in any order.
class TestHostDriveTable : public QObject
{
    Q_OBJECT

private slots:
    void desktopDrives_data();
    void desktopDrives();
    void desktopLetters();
    void rootDevices_data();
    void rootDevices();
    void letterCase();
    void lettersStayWithTheirDevices();
    void newDeviceOnAnOldNode();
    void mediaChangeInACardReader();
    void moreVolumesThanLetters();
    void scanIsReusedUntilStale();
    void labelsFromTheVolumeItself();
    void btrfsMountFoundBySource();
    void fuseMountsNamingADevice_data();
    void fuseMountsNamingADevice();
    void systemDiskOffersNoVolume_data();
    void systemDiskOffersNoVolume();
    void openRootFollowsTheDevice();
    void setLabelRefusals();
    void setLabelOnABlockDevice();
    void setLabelRefusesANodeNowAnotherDevice();
    void driveRootForms_data();
    void driveRootForms();
};

// One row for each lettered drive of the fixture. An empty root means the volume is not mounted,
// and then no filesystem type is expected either; an empty device marks a network drive. The
// letters run floppies first, then the system volume on C, the other local volumes, and network
// mounts last.
void TestHostDriveTable::desktopDrives_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<uint>("type");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("fsType");

    const QString dev = desktopFixture + "/dev/";
    QTest::newRow("floppy fd0") << 'A' << platform::DRIVE_REMOVABLE << "Floppy Disk Drive (A:)"
                                << "" << dev + "fd0"
                                << "";
    QTest::newRow("USB floppy") << 'B' << platform::DRIVE_REMOVABLE << "Floppy Disk Drive (B:)"
                                << "" << dev + "sdd"
                                << "";
    QTest::newRow("system") << 'C' << platform::DRIVE_FIXED << "Local Disk (C:)"
                            << "/" << dev + "sda1"
                            << "ext4";
    QTest::newRow("home partition") << 'D' << platform::DRIVE_FIXED << "Local Disk (D:)"
                                    << "/home" << dev + "sda2"
                                    << "ext4";
    // First mount of the whole filesystem, after a bind mount of one of its folders.
    QTest::newRow("stick, udev label") << 'E' << platform::DRIVE_REMOVABLE << "USB DISK (E:)"
                                       << "/media/user/USB DISK" << dev + "sdb1"
                                       << "vfat";
    QTest::newRow("stick, unmounted, link label")
        << 'F' << platform::DRIVE_REMOVABLE << "OLD BACKUP (F:)"
        << "" << dev + "sdb2"
        << "";
    // On USB like the sticks, yet expected as fixed, so the bus alone must not decide the type.
    QTest::newRow("USB hard disk") << 'G' << platform::DRIVE_FIXED << "Local Disk (G:)"
                                   << "/media/user/Passport" << dev + "sdc1"
                                   << "ntfs3";
    QTest::newRow("empty card reader") << 'H' << platform::DRIVE_REMOVABLE << "Removable Disk (H:)"
                                       << "" << dev + "sde"
                                       << "";
    QTest::newRow("CD-ROM") << 'I' << platform::DRIVE_CDROM << "CD Drive (I:)"
                            << "" << dev + "sr0"
                            << "";
    // The kernel writes a space, a tab and a backslash in mountinfo as \040, \011 and \134. The
    // expected root holds the decoded characters, because it has to work as a real path.
    QTest::newRow("SD card, escaped mount point")
        << 'J' << platform::DRIVE_REMOVABLE << "SDCARD (J:)"
        << "/media/user/my card\tx\\y" << dev + "mmcblk0p1"
        << "exfat";
    // Named mmcblk like the SD card above but expected as fixed, so the device name is not enough
    // to tell the two apart.
    QTest::newRow("eMMC") << 'K' << platform::DRIVE_FIXED << "Local Disk (K:)"
                          << "/boot" << dev + "mmcblk1p1"
                          << "ext4";
    QTest::newRow("zram") << 'L' << platform::DRIVE_RAMDISK << "RAM Disk (L:)"
                          << "/tmp" << dev + "zram0"
                          << "ext4";
    // Two mounts of one export share a single letter, and the first gives the root. A letter for
    // the second would push sshfs from N to O.
    QTest::newRow("NFS, first of two mounts")
        << 'M' << platform::DRIVE_REMOTE << "Network Drive (M:)"
        << "/net/export"
        << ""
        << "nfs4";
    QTest::newRow("sshfs") << 'N' << platform::DRIVE_REMOTE << "Network Drive (N:)"
                           << "/home/user/remote"
                           << ""
                           << "fuse.sshfs";
}

void TestHostDriveTable::desktopDrives()
{
    QFETCH(char, letter);
    QFETCH(uint, type);
    QFETCH(QString, displayName);
    QFETCH(QString, root);
    QFETCH(QString, device);
    QFETCH(QString, fsType);

    // Built afresh for each row, so the expected letters are those of a first scan, with no
    // earlier device holding one.
    const HostDriveTable table(sourcesIn(desktopFixture));
    const std::optional<Drive> d = table.drive(letter);
    QVERIFY(d);
    QCOMPARE(platform::driveType(d->kind), type);
    QCOMPARE(QString::fromStdString(d->displayName), displayName);
    QCOMPARE(QString::fromStdString(d->root), root);
    QCOMPARE(QString::fromStdString(d->device), device);
    QCOMPARE(QString::fromStdString(d->fsType), fsType);
    // A looked-up drive carries no inode for its root; the field stays 0 even for mounted volumes.
    QCOMPARE(d->rootInode, ino_t(0));
    // What a person may take out after a Clean: a hard disk on USB, a disc or a
    // network drive is never offered.
    QCOMPARE(table.offersEject(letter), type == platform::DRIVE_REMOVABLE);
    // A letter without a drive is answered with false.
    QVERIFY(!table.offersEject('Z'));
}

void TestHostDriveTable::desktopLetters()
{
    // Not lettered: the unattached loop device, the swap partition, the eMMC's
    // boot area and the desktop's own fuse mount.
    const HostDriveTable table(sourcesIn(desktopFixture));
    QCOMPARE(letters(table), QStringLiteral("ABCDEFGHIJKLMN"));
}

// rootDevice is the number of the filesystem at the root, not always that of a disk. An unmounted
// partition reports its own number, such as 8:18 for sdb2, while a network mount has no block
// device and reports the number from its mount line, with major 0.
void TestHostDriveTable::rootDevices_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<uint>("major");
    QTest::addColumn<uint>("minor");
    QTest::newRow("system") << 'C' << 8u << 1u;
    QTest::newRow("mounted stick") << 'E' << 8u << 17u;
    QTest::newRow("unmounted partition") << 'F' << 8u << 18u;
    QTest::newRow("NFS") << 'M' << 0u << 50u;
    QTest::newRow("sshfs") << 'N' << 0u << 51u;
}

void TestHostDriveTable::rootDevices()
{
    QFETCH(char, letter);
    QFETCH(uint, major);
    QFETCH(uint, minor);
    const HostDriveTable table(sourcesIn(desktopFixture));
    const auto d = table.drive(letter);
    QVERIFY(d);
    QCOMPARE(d->rootDevice, makedev(major, minor));
}

void TestHostDriveTable::letterCase()
{
    const HostDriveTable table(sourcesIn(desktopFixture));
    const auto lower = table.drive('e');
    QVERIFY(lower);
    QCOMPARE(lower->displayName, std::string("USB DISK (E:)"));
    // '@' and '[' are the characters just before 'A' and just after 'Z', so they catch a range
    // check that is off by one at either end.
    QVERIFY(!table.drive('@'));
    QVERIFY(!table.drive('['));
    QVERIFY(!table.drive('5'));
    QVERIFY(!table.drive('\0'));
}

// A single table is used throughout, because the memory of which device had which letter lives in
// the object; a new table would hand out letters from the start again.
void TestHostDriveTable::lettersStayWithTheirDevices()
{
    QTemporaryDir tmp;
    const QString dir = copyOfDesktop(tmp);
    QVERIFY(!dir.isEmpty());
    const HostDriveTable table(sourcesIn(dir));
    QCOMPARE(letters(table), QStringLiteral("ABCDEFGHIJKLMN"));

    // The stick is pulled and another one is plugged in.
    QVERIFY(QFile::remove(dir + "/sysfs/block/sdb"));
    dropMounts(dir, "8:17");
    addDisk(dir, "sdf", "8:80", "1", "31000000", "30");
    addPartition(dir, "sdf", "sdf1", "8:81", 1);
    appendFile(dir + "/mountinfo", "60 31 8:81 / /media/user/NEW rw - vfat /dev/sdf1 rw\n");

    // The new stick gets O, the next letter after N, although E and F have just become free. The
    // drives after the gap keep their letters instead of moving up.
    QCOMPARE(letters(table), QStringLiteral("ABCDGHIJKLMNO"));
    const auto newcomer = table.drive('O');
    QVERIFY(newcomer);
    QCOMPARE(newcomer->root, std::string("/media/user/NEW"));
    QCOMPARE(table.drive('G')->root, std::string("/media/user/Passport"));
    QCOMPARE(table.drive('N')->root, std::string("/home/user/remote"));

    // The same stick, the same attach, back in view: its letters are its own.
    QVERIFY(
        QFile::link("../devices/pci0000:00/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb",
                    dir + "/sysfs/block/sdb"));
    QCOMPARE(letters(table), QStringLiteral("ABCDEFGHIJKLMNO"));
    // E is back but not mounted, since its mount line was dropped and not restored.
    QCOMPARE(table.drive('E')->root, std::string());
    QCOMPARE(table.drive('F')->device, (dir + "/dev/sdb2").toStdString());
}

void TestHostDriveTable::newDeviceOnAnOldNode()
{
    // Another stick that the kernel names sdb again, 8:16 like the old one.
    QTemporaryDir tmp;
    const QString dir = copyOfDesktop(tmp);
    QVERIFY(!dir.isEmpty());
    const HostDriveTable table(sourcesIn(dir));
    QCOMPARE(table.drive('E')->root, std::string("/media/user/USB DISK"));

    // The link has to go before addDisk() writes to the same path; otherwise the new values would
    // go through it into the old stick's own folder, and no separate device would exist.
    QVERIFY(QFile::remove(dir + "/sysfs/block/sdb"));
    addDisk(dir, "sdb", "8:16", "1", "31000000", "31");
    writeFile(dir + "/sysfs/block/sdb/serial", "OTHERSTICK\n");
    addPartition(dir, "sdb", "sdb1", "8:17", 1);
    // The udev record is filed by device number, so the old stick's record would otherwise also
    // describe the new partition at 8:17.
    QVERIFY(QFile::remove(dir + "/udev/b8:17"));

    // E and F belonged to the old stick and vanish. The new one has a single partition, which
    // takes O despite the same name and number.
    QCOMPARE(letters(table), QStringLiteral("ABCDGHIJKLMNO"));
    QCOMPARE(table.drive('O')->device, (dir + "/dev/sdb1").toStdString());
    // Still mounted where the old one was: the path is the new stick's now.
    QCOMPARE(table.drive('O')->root, std::string("/media/user/USB DISK"));
}

void TestHostDriveTable::mediaChangeInACardReader()
{
    QTemporaryDir tmp;
    const QString dir = copyOfDesktop(tmp);
    QVERIFY(!dir.isEmpty());
    const HostDriveTable table(sourcesIn(dir));
    // This lookup lets the table see the empty reader and give it H before the card goes in.
    QCOMPARE(table.drive('H')->root, std::string());

    // A card goes in: the kernel counts a new medium and reads its partitions.
    writeFile(dir + "/sysfs/block/sde/size", "3900000\n");
    writeFile(dir + "/sysfs/block/sde/diskseq", "40\n");
    addPartition(dir, "sde", "sde1", "8:65", 1);
    appendFile(dir + "/mountinfo", "61 31 8:65 / /media/user/CARD rw - vfat /dev/sde1 rw\n");
    // With a partition present, the drive is sde1 and no longer the bare reader, so H disappears
    // and the partition takes the next new letter.
    QVERIFY(!table.drive('H'));
    QCOMPARE(table.drive('O')->root, std::string("/media/user/CARD"));

    // Swapped for another card while the reader stays: the same sde1, 8:65, a new medium.
    writeFile(dir + "/sysfs/block/sde/diskseq", "41\n");
    // Only diskseq differs from the last lookup. That alone must count as another volume, or a
    // program holding O would go on working with the wrong card.
    QVERIFY(!table.drive('O'));
    QCOMPARE(table.drive('P')->root, std::string("/media/user/CARD"));
}

// Thirty partitions compete for the 23 letters from D to Z, as sda1 holds C and A and B are not
// given to ordinary volumes. sdb1 to sdb23 get letters, and sdb24 to sdb30 get none.
void TestHostDriveTable::moreVolumesThanLetters()
{
    QTemporaryDir tmp;
    const QString dir = bareMachine(tmp);
    addDisk(dir, "sdb", "8:16", "1", "60000000", "2");
    for (int n = 1; n <= 30; ++n)
        addPartition(dir, "sdb", QStringLiteral("sdb%1").arg(n), "259:" + QByteArray::number(n), n);
    const HostDriveTable table(sourcesIn(dir));
    QCOMPARE(letters(table), QStringLiteral("CDEFGHIJKLMNOPQRSTUVWXYZ"));
    QCOMPARE(table.drive('D')->device, (dir + "/dev/sdb1").toStdString());
    // Also shows that partitions are ordered by number: sorted as text (sdb1, sdb10, sdb11 and so
    // on) the 23rd would be sdb3.
    QCOMPARE(table.drive('Z')->device, (dir + "/dev/sdb23").toStdString());

    // A letter that falls free is not handed to a volume that had none.
    QVERIFY(QDir(dir + "/sysfs/block/sdb/sdb1").removeRecursively());
    QCOMPARE(letters(table), QStringLiteral("CEFGHIJKLMNOPQRSTUVWXYZ"));
}

// Two tables watch the same folder, one that may reuse a scan for an hour and one that may not
// reuse it at all. Both are asked for E before the stick is removed, so the cached table has a
// scan to fall back on.
void TestHostDriveTable::scanIsReusedUntilStale()
{
    QTemporaryDir tmp;
    const QString dir = copyOfDesktop(tmp);
    QVERIFY(!dir.isEmpty());
    const HostDriveTable cached(sourcesIn(dir, std::chrono::hours(1)));
    const HostDriveTable fresh(sourcesIn(dir));
    QVERIFY(cached.drive('E'));
    QVERIFY(fresh.drive('E'));
    QVERIFY(QFile::remove(dir + "/sysfs/block/sdb"));
    QVERIFY(cached.drive('E'));
    QVERIFY(!fresh.drive('E'));
}

void TestHostDriveTable::labelsFromTheVolumeItself()
{
    QTemporaryDir tmp;
    const QString dir = bareMachine(tmp);
    // makeImage() does not create folders, so dev has to exist before the images are written.
    QVERIFY(QDir().mkpath(dir + "/dev"));
    // No udev: a stick with a FAT filesystem and no partition table, a fixed
    // disk with ext4, a fixed disk with nothing on it, and a disc in a drive,
    // which is not read.
    addDisk(dir, "sdb", "8:16", "1", "8192", "2");
    addDisk(dir, "sdc", "8:32", "0", "8192", "3");
    addDisk(dir, "sdd", "8:48", "0", "8192", "4");
    addDisk(dir, "sr0", "11:0", "1", "8192", "5");
    // The images are written under the names of the device nodes, so reading the node finds a real
    // filesystem. mke2fs needs -F to accept a regular file without asking.
    if (!makeImage(dir + "/dev/sdb", "mkfs.fat", {"-n", "CAMERA"}) ||
        !makeImage(dir + "/dev/sdc", "mke2fs", {"-q", "-F", "-t", "ext4", "-L", "archive"}) ||
        !makeImage(dir + "/dev/sr0", "mkfs.fat", {"-n", "DISC"}))
        QSKIP("needs mkfs.fat and mke2fs");
    QFile zeros(dir + "/dev/sdd");
    QVERIFY(zeros.open(QIODevice::WriteOnly) && zeros.resize(4 * 1024 * 1024));
    zeros.close();

    const HostDriveTable table(sourcesIn(dir));
    // C is sda1, D the FAT stick, E the ext4 disk and F the disc drive. The zero-filled sdd has
    // neither a partition nor a filesystem and gets no letter.
    QCOMPARE(letters(table), QStringLiteral("CDEF"));
    QCOMPARE(table.drive('D')->displayName, std::string("CAMERA (D:)"));
    QCOMPARE(table.drive('D')->fsType, std::string("vfat"));
    QCOMPARE(platform::driveType(table.drive('D')->kind), platform::DRIVE_REMOVABLE);
    QCOMPARE(table.drive('E')->displayName, std::string("archive (E:)"));
    QCOMPARE(table.drive('E')->fsType, std::string("ext4"));
    // The image behind sr0 is labelled DISC, so the generic name and the empty type show that the
    // disc was not read.
    QCOMPARE(table.drive('F')->displayName, std::string("CD Drive (F:)"));
    QCOMPARE(table.drive('F')->fsType, std::string());
}

// btrfs mounts carry a device number of their own, here 0:40, which never equals the partition's
// 8:17. The table has to match them by the source field, /dev/sdb1.
void TestHostDriveTable::btrfsMountFoundBySource()
{
    QTemporaryDir tmp;
    const QString dir = bareMachine(tmp);
    addDisk(dir, "sdb", "8:16", "1", "60000000", "2");
    addPartition(dir, "sdb", "sdb1", "8:17", 1);
    appendFile(dir + "/mountinfo", "40 28 0:40 /@data /srv/data rw - btrfs /dev/sdb1 rw\n"
                                   "41 28 0:40 / /media/user/STICK rw - btrfs /dev/sdb1 rw\n");
    const HostDriveTable table(sourcesIn(dir));
    const auto d = table.drive('D');
    QVERIFY(d);
    // The first line mounts only the subfolder /@data, so it is passed over for the later line
    // that mounts the whole filesystem.
    QCOMPARE(d->root, std::string("/media/user/STICK"));
    // The number comes from the mount line and not from the partition, because files under the
    // mount report 0:40.
    QCOMPARE(d->rootDevice, makedev(0, 40));
    QCOMPARE(platform::driveType(d->kind), platform::DRIVE_REMOVABLE);
}

void TestHostDriveTable::openRootFollowsTheDevice()
{
    // A stick "mounted" on a real folder: its device numbers are the folder's.
    QTemporaryDir tmp;
    const QString dir = bareMachine(tmp);
    const QString mnt = dir + "/mnt";
    QVERIFY(QDir().mkpath(mnt));
    struct stat st = {};
    QCOMPARE(::stat(mnt.toLocal8Bit().constData(), &st), 0);
    // bareMachine() already uses 8:1 for sda1. If the temporary folder really were on 8:1, the
    // stick and the system partition would share a number and the test would prove nothing.
    QVERIFY(st.st_dev != makedev(8, 1));
    // Uses the folder's real number, so that what the mount table claims agrees with what the
    // system reports once the folder is opened.
    const QByteArray dev =
        QByteArray::number(major(st.st_dev)) + ':' + QByteArray::number(minor(st.st_dev));
    addDisk(dir, "sdb", dev, "1", "60000000", "2");
    const QByteArray mountLine =
        "40 28 " + dev + " / " + mnt.toLocal8Bit() + " rw - vfat /dev/sdb rw\n";
    appendFile(dir + "/mountinfo", mountLine);

    const HostDriveTable table(sourcesIn(dir));
    QCOMPARE(table.drive('D')->root, mnt.toStdString());
    QVERIFY(table.openRoot('D'));
    QVERIFY(table.openRoot('d'));

    // Pulled: the folder is still there, the drive is not.
    QVERIFY(QDir(dir + "/sysfs/block/sdb").removeRecursively());
    // The path can still be opened, so success here would hand out a folder that no longer belongs
    // to the drive.
    QVERIFY(!table.openRoot('D'));

    // Another stick at the same node and mount point takes a new letter; the old one opens nothing.
    addDisk(dir, "sdb", dev, "1", "60000000", "3");
    QVERIFY(!table.openRoot('D'));
    QVERIFY(table.openRoot('E'));

    // A mount table that claims another device for the folder is not believed.
    dropMounts(dir, dev);
    appendFile(dir + "/mountinfo",
               "41 28 8:99 / " + mnt.toLocal8Bit() + " rw - vfat /dev/sdz rw\n");
    addDisk(dir, "sdz", "8:99", "1", "60000000", "4");
    // The table repeats the root that the mount line names, but openRoot() must hold it against
    // the folder's actual device number, which is not 8:99.
    QCOMPARE(table.drive('F')->root, mnt.toStdString());
    QVERIFY(!table.openRoot('F'));
}

void TestHostDriveTable::setLabelRefusals()
{
    QTemporaryDir tmp;
    const QString dir = copyOfDesktop(tmp);
    QVERIFY(!dir.isEmpty());
    // The stick's node is an image file here, not the block device 8:17.
    if (!makeImage(dir + "/dev/sdb1", "mkfs.fat", {"-n", "KEEP"}))
        QSKIP("needs mkfs.fat");
    HostDriveTable table(sourcesIn(dir));
    QVERIFY(table.drive('E'));

    // Drive E exists and its node holds a valid FAT volume, so the refusal rests on the node not
    // being the block device that sysfs describes.
    QVERIFY(!table.setLabel('E', "CHANGED"));
    QVERIFY(!table.setLabel('Q', "")); // no such drive
    QVERIFY(!table.setLabel('M', "")); // network drive: no device to label
    QVERIFY(!table.setLabel('?', ""));
    QVERIFY(QFile::remove(dir + "/sysfs/block/sdb"));
    QVERIFY(!table.setLabel('E', "CHANGED")); // unplugged

    // Reads the image directly, without the table, to show that none of the refused calls wrote to
    // it.
    const auto image = platform::readSuperblock((dir + "/dev/sdb1").toStdString());
    QVERIFY(image);
    QCOMPARE(image->label, std::string("KEEP"));
}

// A stick: a FAT image labelled as given, on a loop device detached when it goes.
struct LoopStick
{
    // Set as soon as losetup reports a device, even if the check after it fails, so the destructor
    // can still detach it. Tests go by device instead, which is set only when everything worked.
    QString node;
    dev_t device = 0; // 0: none attached
    // A copy would detach the same loop device a second time, when another user might already have
    // it.
    LoopStick(const LoopStick &) = delete;
    LoopStick &operator=(const LoopStick &) = delete;
    LoopStick(const QString &dir, const QString &label)
    {
        const QString image = dir + "/stick.img";
        // Attaching a loop device needs root. Each early return leaves device at 0, which tells
        // the test to skip.
        if (::geteuid() != 0 || !makeImage(image, "mkfs.fat", {"-n", label}))
            return;
        QProcess losetup;
        losetup.start("losetup", {"--find", "--show", image});
        if (!losetup.waitForFinished(30000) || losetup.exitCode() != 0)
            return;
        // With --show, losetup prints the chosen node followed by a newline, which is trimmed to
        // leave a usable path.
        node = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
        struct stat st = {};
        // st_rdev is the number of the device the node stands for; st_dev would be that of the
        // filesystem holding the node.
        if (::stat(node.toLocal8Bit().constData(), &st) == 0 && S_ISBLK(st.st_mode))
            device = st.st_rdev;
    }
    // Tests declare the temporary folder before the stick, so the stick is destroyed first and its
    // image is detached before the folder is deleted.
    ~LoopStick()
    {
        if (!node.isEmpty())
            QProcess::execute("losetup", {"-d", node});
    }
    QString name() const { return QFileInfo(node).fileName(); }
    // Reads the volume straight from the node, independent of what a table reports. The fallback
    // text matches no label a test expects, so an unreadable volume fails the comparison.
    std::string label() const
    {
        const auto superblock = platform::readSuperblock(node.toStdString());
        return superblock ? superblock->label : "(unreadable)";
    }
};

// The machine in dir with the stick in its sysfs, numbered there as given,
// and the machine's own device nodes.
HostDriveTable::Sources withStick(const QString &dir, const LoopStick &stick, dev_t numbered)
{
    // The number is passed separately from the stick so that a test can make sysfs and the node
    // disagree.
    addDisk(dir, stick.name(),
            QByteArray::number(major(numbered)) + ':' + QByteArray::number(minor(numbered)), "1",
            "8192", "2");
    HostDriveTable::Sources sources = sourcesIn(dir);
    // The loop device's node lives in the real /dev, not in the test's folder.
    sources.dev = "/dev";
    return sources;
}

void TestHostDriveTable::setLabelOnABlockDevice()
{
    QTemporaryDir tmp;
    const QString dir = bareMachine(tmp);
    const LoopStick stick(dir, "BEFORE");
    if (!stick.device)
        QSKIP("needs root, mkfs.fat and a loop device to attach");
    HostDriveTable::Sources sources = withStick(dir, stick, stick.device);
    // A node of the test's own for the device: udev's links in /dev, where udev
    // runs, may still name the old label for a moment after the change.
    QVERIFY(QDir().mkpath(dir + "/dev"));
    // Gives the same device a second node in the test's folder; labels written through either
    // reach the same volume. Making one takes privileges that even root may lack in a container,
    // hence the skip.
    if (::mknod((dir + "/dev/" + stick.name()).toLocal8Bit().constData(), S_IFBLK | 0600,
                stick.device) != 0)
        QSKIP("cannot make a device node here");
    sources.dev = sourcesIn(dir).dev;
    HostDriveTable table(sources);
    QCOMPARE(table.drive('D')->label, std::string("BEFORE"));

    QVERIFY(table.setLabel('D', "AFTER"));
    // The next lookup has to show the new label, not one remembered from before the change.
    QCOMPARE(QString::fromStdString(table.drive('D')->label), QStringLiteral("AFTER"));

    // Pulled from the table's view while the node is still there.
    QVERIFY(QDir(dir + "/sysfs/block/" + stick.name()).removeRecursively());
    // The node still leads to a writable volume, so only the missing sysfs entry can cause the
    // refusal.
    QVERIFY(!table.setLabel('D', "AGAIN"));
    QCOMPARE(stick.label(), std::string("AFTER"));
}

void TestHostDriveTable::setLabelRefusesANodeNowAnotherDevice()
{
    // The letter goes to the device sysfs numbers; the node of that name is a
    // block device with a volume on it, but another one.
    QTemporaryDir tmp;
    const QString dir = bareMachine(tmp);
    const LoopStick stick(dir, "OTHER");
    if (!stick.device)
        QSKIP("needs root, mkfs.fat and a loop device to attach");
    // Keeps the major and moves the minor out of the way: a stick at 7:3 is entered in sysfs as
    // 7:1003, while the node of that name remains 7:3.
    const dev_t given = makedev(major(stick.device), minor(stick.device) + 1000);
    HostDriveTable table(withStick(dir, stick, given));
    const auto drive = table.drive('D');
    QVERIFY(drive);
    // Confirms that the drive's path leads to the stick's real node, so the refusal below comes
    // from comparing numbers and not from a missing file.
    QCOMPARE(drive->device, stick.node.toStdString());

    QVERIFY(!table.setLabel('D', "CHANGED"));
    QCOMPARE(stick.label(), std::string("OTHER"));
}

// The accepted form is one ASCII letter and a colon, with at most one backslash after it. The
// letter comes back in upper case, and '\0' in a row means the path must be refused.
void TestHostDriveTable::driveRootForms_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<char>("letter");
    QTest::newRow("a:") << QByteArray("a:") << 'A';
    QTest::newRow("A:") << QByteArray("A:") << 'A';
    QTest::newRow("e:\\") << QByteArray("e:\\") << 'E';
    QTest::newRow("Z:\\") << QByteArray("Z:\\") << 'Z';
    QTest::newRow("no colon") << QByteArray("a") << '\0';
    QTest::newRow("slash") << QByteArray("a:/") << '\0';
    QTest::newRow("path below") << QByteArray("a:\\x") << '\0';
    QTest::newRow("two backslashes") << QByteArray("a:\\\\") << '\0';
    QTest::newRow("two letters") << QByteArray("ab:") << '\0';
    QTest::newRow("digit") << QByteArray("1:") << '\0';
    QTest::newRow("empty") << QByteArray("") << '\0';
}

void TestHostDriveTable::driveRootForms()
{
    QFETCH(QByteArray, path);
    QFETCH(char, letter);
    const auto got = platform::driveLetterOfRoot(path.constData());
    // A refused path yields no value, which is turned into the '\0' that the rows use.
    QCOMPARE(got.value_or('\0'), letter);
}

void TestHostDriveTable::fuseMountsNamingADevice_data()
{
    QTest::addColumn<QByteArray>("mount");
    QTest::addColumn<QString>("root"); // empty: the mount is not the drive's root
    // Anyone may give a FUSE mount any source; an unmounted stick's letter must
    // not lead into it.
    QTest::newRow("a user's fuse mount")
        << QByteArray("60 28 0:55 / /home/user/anything rw,nosuid,nodev - fuse.myfs /dev/sdb1 rw\n")
        << QString();
    QTest::newRow("a user's fuse mount naming a link")
        << QByteArray("60 28 0:55 / /home/user/anything rw - fuse.myfs /dev/disk/by-label/X rw\n")
        << QString();
    // ntfs-3g as the desktop mounts a stick: only root can make such a mount.
    QTest::newRow("fuseblk")
        << QByteArray("60 31 0:55 / /media/user/NTFS\\040STICK rw,nosuid,nodev,relatime - fuseblk "
                      "/dev/sdb1 rw,user_id=0,group_id=0,allow_other,blksize=4096\n")
        << QStringLiteral("/media/user/NTFS STICK");
    // The first line exposes only /Photos, so the root must come from the second, as with the
    // btrfs mounts.
    QTest::newRow("fuseblk of a part of it, then of all of it")
        << QByteArray("60 31 0:55 /Photos /home/user/Photos rw - fuseblk /dev/sdb1 rw\n"
                      "61 31 0:55 / /media/user/STICK rw - fuseblk /dev/sdb1 rw\n")
        << QStringLiteral("/media/user/STICK");
    // The source is sdc1 while the stick is sdb1, so the mount must not be given to D.
    QTest::newRow("fuseblk of another device")
        << QByteArray("60 31 0:55 / /media/user/OTHER rw - fuseblk /dev/sdc1 rw\n") << QString();
}

void TestHostDriveTable::fuseMountsNamingADevice()
{
    QFETCH(QByteArray, mount);
    QFETCH(QString, root);
    QTemporaryDir tmp;
    const QString dir = bareMachine(tmp);
    addDisk(dir, "sdb", "8:16", "1", "60000000", "2");
    addPartition(dir, "sdb", "sdb1", "8:17", 1);
    appendFile(dir + "/mountinfo", mount);
    const HostDriveTable table(sourcesIn(dir));
    const auto d = table.drive('D');
    QVERIFY(d);
    QCOMPARE(d->device, (dir + "/dev/sdb1").toStdString());
    QCOMPARE(platform::driveType(d->kind), platform::DRIVE_REMOVABLE);
    QCOMPARE(QString::fromStdString(d->root), root);
    // Without an accepted mount the drive reports its own 8:17; with one it reports the mount's
    // 0:55.
    QCOMPARE(d->rootDevice, root.isEmpty() ? makedev(8, 17) : makedev(0, 55));
    // With no root there is nothing to open, so the letter cannot lead into the user's own mount.
    if (root.isEmpty())
        QVERIFY(!table.openRoot('D'));
}

void TestHostDriveTable::systemDiskOffersNoVolume_data()
{
    QTest::addColumn<QByteArray>("mounts");
    QTest::addColumn<bool>("stacked"); // the root is a device built on sdb2
    QTest::newRow("boot partition beside the root")
        << QByteArray("28 1 8:18 / / rw - ext4 /dev/sdb2 rw\n"
                      "29 28 8:17 / /boot/firmware rw - vfat /dev/sdb1 rw\n")
        << false;
    QTest::newRow("root encrypted on the stick")
        << QByteArray("28 1 254:0 / / rw - ext4 /dev/mapper/root rw\n"
                      "29 28 8:17 / /boot rw - vfat /dev/sdb1 rw\n")
        << true;
}

// The only disk is marked removable and also carries the system. No volume on it may then count as
// removable, not even the boot partition, which is not the root itself.
void TestHostDriveTable::systemDiskOffersNoVolume()
{
    QFETCH(QByteArray, mounts);
    QFETCH(bool, stacked);
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    addDisk(dir, "sdb", "8:16", "1", "60000000", "2");
    addPartition(dir, "sdb", "sdb1", "8:17", 1);
    addPartition(dir, "sdb", "sdb2", "8:18", 2);
    if (stacked) {
        // The holders entry records that device 254:0 is built on sdb2. It is the link from the
        // mounted root back to the stick, as the mount table names only 254:0.
        writeFile(dir + "/sysfs/block/sdb/sdb2/holders/dm-0/dev", "254:0\n");
        // In a real sysfs both paths reach the same folder; these are plain files without links,
        // so the entry is written in both places.
        writeFile(dir + "/sysfs/class/block/sdb2/holders/dm-0/dev", "254:0\n");
    }
    writeFile(dir + "/mountinfo", mounts);
    const HostDriveTable table(sourcesIn(dir));
    for (char c = 'A'; c <= 'Z'; ++c) {
        const auto d = table.drive(c);
        QVERIFY2(!d || platform::driveType(d->kind) != platform::DRIVE_REMOVABLE,
                 qPrintable(QString(c)));
    }
    // The boot partition is still a drive, only a fixed one.
    bool boot = false;
    // The prefix covers both rows, /boot/firmware and /boot. The flag starts as false, so a boot
    // partition without any letter fails the test as well.
    for (char c = 'A'; c <= 'Z'; ++c)
        if (const auto d = table.drive(c); d && d->root.starts_with("/boot"))
            boot = platform::driveType(d->kind) == platform::DRIVE_FIXED;
    QVERIFY(boot);
}

// Supplies a main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestHostDriveTable)
#include "tst_host_drive_table.moc"
