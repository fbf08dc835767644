// SPDX-License-Identifier: GPL-3.0-or-later
// The devices the host table never asks udisks2 to mount, unmount or label: a
// volume that is not removable media, and a node that is not the block device
// the letter was given to, though it has its numbers.

#include "platform/base/text_file.h"
#include "platform/drives/host_drive_table.h"
#include "platform/drives/mount_record_folder.h"
#include "platform/shell/real_service.h"
#include "tests/support/stand_in_server.h"

#include "tests/support/clean_run.h"
#include "tests/support/tree.h"

#include <QApplication>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace platform;

namespace {

// Numbers no driver has (kept for local use), so that no node made here
// reaches a device of the machine.
constexpr unsigned kMajor = 240;

std::optional<char> letterOf(const DriveTable &table, const std::string &device)
{
    for (char c = 'A'; c <= 'Z'; ++c)
        if (const auto d = table.drive(c); d && d->device == device)
            return c;
    return std::nullopt;
}

} // namespace

// udisks2 is played on a bus of the test's own, on a thread of its own, and
// offers a filesystem on every node the test makes: only the table's own
// refusal keeps a call from reaching it.
class TestDeviceRefusals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mountOnlyRemovableMedia_data();
    void mountOnlyRemovableMedia();
    void unmountLeftOnlyOnRemovableMedia_data();
    void unmountLeftOnlyOnRemovableMedia();
    void labelOnlyTheBlockDevice_data();
    void labelOnlyTheBlockDevice();

private:
    // The disk `disk` in the test's sysfs (with partition 1, `partition`, when
    // named), its "removable" flag as given (none when empty), and a node of
    // the volume where the table looks for it: a block device, or a character
    // device of the same numbers. Returns the node's path.
    QString addVolume(const QString &disk, const QString &partition, const QByteArray &removable,
                      bool blockNode);
    HostDriveTable::Sources sources() const;
    std::unique_ptr<RealService> service() const;
    // The stand-in answers from now on.
    bool serve();

    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UdisksStandIn> m_standIn;
    std::unique_ptr<StandInServer> m_server;
    int m_round = 0;
};

void TestDeviceRefusals::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY2(!m_bus->address().isEmpty(), "dbus-daemon did not start");
    // Before anything in the process uses the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus->address().toUtf8());
}

void TestDeviceRefusals::init()
{
    if (::geteuid() != 0)
        QSKIP("needs root to make device nodes");
    ++m_round;
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    testing::writeFile(m_dir->filePath("mountinfo"), "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    m_standIn = std::make_unique<UdisksStandIn>();
}

void TestDeviceRefusals::cleanup()
{
    m_server.reset();
    m_standIn.reset();
    m_dir.reset();
}

QString TestDeviceRefusals::addVolume(const QString &disk, const QString &partition,
                                      const QByteArray &removable, bool blockNode)
{
    const QString at = m_dir->filePath("sysfs/block/" + disk);
    testing::writeFile(at + "/dev", QByteArray::number(kMajor) + ":0\n");
    testing::writeFile(at + "/size", "16384\n");
    testing::writeFile(at + "/diskseq", "5\n");
    if (!removable.isEmpty())
        testing::writeFile(at + "/removable", removable + '\n');
    dev_t device = makedev(kMajor, 0);
    if (!partition.isEmpty()) {
        testing::writeFile(at + '/' + partition + "/dev", QByteArray::number(kMajor) + ":1\n");
        testing::writeFile(at + '/' + partition + "/partition", "1\n");
        testing::writeFile(at + '/' + partition + "/size", "16000\n");
        device = makedev(kMajor, 1);
    }
    QDir().mkpath(m_dir->filePath("dev"));
    const QString node = m_dir->filePath("dev/" + (partition.isEmpty() ? disk : partition));
    if (::mknod(QFile::encodeName(node).constData(), (blockNode ? S_IFBLK : S_IFCHR) | 0600,
                device) != 0)
        return {};
    m_standIn->blocks.push_back({"/org/freedesktop/UDisks2/block_devices/" + disk,
                                 node.toLocal8Bit(),
                                 node.toLocal8Bit(),
                                 {},
                                 true});
    return node;
}

bool TestDeviceRefusals::serve()
{
    m_server = std::make_unique<StandInServer>(*m_standIn, *m_bus,
                                               QStringLiteral("udisks%1").arg(m_round));
    return m_server->ok();
}

HostDriveTable::Sources TestDeviceRefusals::sources() const
{
    HostDriveTable::Sources sources;
    sources.sysfs = m_dir->filePath("sysfs").toStdString();
    sources.mountinfo = m_dir->filePath("mountinfo").toStdString();
    sources.dev = m_dir->filePath("dev").toStdString();
    // udev knows a filesystem on each volume, so nothing reads the nodes.
    sources.udev = [](dev_t) {
        return std::optional<UdevProperties>({"filesystem", "ext4", "STICK", "1234-abcd"});
    };
    sources.mountRecords = m_dir->filePath("records").toStdString();
    return sources;
}

std::unique_ptr<RealService> TestDeviceRefusals::service() const
{
    return std::make_unique<RealService>(std::make_unique<HostDriveTable>(sources()));
}

// The volumes the rule tells apart, each mounted where it is to be: whether
// the table may mount it for a run, and unmount it when a run left it mounted.
static void addVolumeKinds()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("partition");
    QTest::addColumn<QByteArray>("removable");
    QTest::addColumn<bool>("blockNode");
    QTest::addColumn<QString>("where"); // "media", "/" or "unlisted": not in the table at all
    QTest::addColumn<bool>("allowed");

    const QString media = "media";
    QTest::newRow("USB stick") << "sdb"
                               << "" << QByteArray("1") << true << media << true;
    QTest::newRow("USB stick's partition") << "sdb"
                                           << "sdb1" << QByteArray("1") << true << media << true;
    QTest::newRow("floppy") << "fd0"
                            << "" << QByteArray("1") << true << media << true;
    QTest::newRow("fixed disk") << "sdb"
                                << "" << QByteArray("0") << true << media << false;
    QTest::newRow("fixed disk's partition") << "sdb"
                                            << "sdb1" << QByteArray("0") << true << media << false;
    QTest::newRow("disk that tells no kind") << "sdb"
                                             << "" << QByteArray() << true << media << false;
    QTest::newRow("CD-ROM, removable to the kernel")
        << "sr0"
        << "" << QByteArray("1") << true << media << false;
    QTest::newRow("RAM disk") << "ram0"
                              << "" << QByteArray("0") << true << media << false;
    QTest::newRow("USB stick, its node a character device")
        << "sdb"
        << "" << QByteArray("1") << false << media << false;
}

void TestDeviceRefusals::mountOnlyRemovableMedia_data()
{
    addVolumeKinds();
}

// A Clean of a drive without a mount mounts it only when it is removable
// media on its own block device; a fixed disk is never mounted to be emptied.
void TestDeviceRefusals::mountOnlyRemovableMedia()
{
    QFETCH(QString, disk);
    QFETCH(QString, partition);
    QFETCH(QByteArray, removable);
    QFETCH(bool, blockNode);
    QFETCH(bool, allowed);
    const QString node = addVolume(disk, partition, removable, blockNode);
    QVERIFY2(!node.isEmpty(), "cannot make a device node here");
    QVERIFY(serve());
    const auto s = service();
    const auto letter = letterOf(s->Drives(), node.toStdString());
    QVERIFY2(letter, "the volume has no letter");
    QCOMPARE(s->Drives().drive(*letter)->root, std::string());

    // Mounted or not, udisks2's mount is not where this process looks.
    QCOMPARE(testing::cleanDrive(*s, *letter), int(ERROR_PATH_NOT_FOUND));
    QStringList calls;
    for (const SetLabelCall &call : m_standIn->calls())
        calls << call.member;
    const QStringList expected = allowed ? QStringList{"Mount", "Unmount"} : QStringList{};
    QCOMPARE(calls, expected);
}

void TestDeviceRefusals::unmountLeftOnlyOnRemovableMedia_data()
{
    addVolumeKinds();
    QTest::newRow("the root filesystem") << "vda"
                                         << "" << QByteArray("0") << true << "/" << false;
    QTest::newRow("a device the table does not list")
        << "sdb"
        << "" << QByteArray("1") << true << "unlisted" << false;
}

// A record left by an earlier run, still true of the mount it names, has the
// mount undone only where mount on demand would have made it: removable
// media the table lists now, on its own block device.
void TestDeviceRefusals::unmountLeftOnlyOnRemovableMedia()
{
    QFETCH(QString, disk);
    QFETCH(QString, partition);
    QFETCH(QByteArray, removable);
    QFETCH(bool, blockNode);
    QFETCH(QString, where);
    QFETCH(bool, allowed);
    const QString node = addVolume(disk, partition, removable, blockNode);
    QVERIFY2(!node.isEmpty(), "cannot make a device node here");
    if (where == "unlisted")
        QVERIFY(QDir(m_dir->filePath("sysfs/block/" + disk)).removeRecursively());
    const dev_t device = makedev(kMajor, partition.isEmpty() ? 0 : 1);
    const QString point = where == "/" ? "/" : m_dir->filePath("media/STICK");
    QVERIFY(QDir().mkpath(point));
    const QByteArray mount = QByteArray::number(kMajor) + ':' + QByteArray::number(minor(device)) +
                             " / " + QFile::encodeName(point) + " rw - ext4 " +
                             QFile::encodeName(node) + " rw\n";
    testing::writeFile(m_dir->filePath("mountinfo"),
                       where == "/" ? "28 1 " + mount
                                    : "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n60 28 " + mount);

    // As the run that made the mount would have left it.
    const HostDriveTable::Sources from = sources();
    const MountRecord record{node.toStdString(),
                             device,
                             point.toStdString(),
                             where == "/" ? 28 : 60,
                             mountsNow({from.mountinfo}, {}, point.toStdString()).uniqueId,
                             readFirstLine("/proc/sys/kernel/random/boot_id"),
                             MountState::Mounted};
    QVERIFY2(record.uniqueId, "this kernel gives no unique mount IDs (Linux 6.8 and later do)");
    std::string whyNot;
    QVERIFY2(MountRecordFolder(from.mountRecords).keep(record, whyNot), whyNot.c_str());
    QVERIFY(serve());

    HostDriveTable table(from);
    const LeftMounts left = table.unmountLeftBehind().get();
    QStringList calls;
    for (const SetLabelCall &call : m_standIn->calls())
        calls << call.member + ' ' + call.path.section('/', -1);
    QCOMPARE(calls, allowed ? QStringList{"Unmount " + disk} : QStringList{});
    QCOMPARE(left.unmounted, allowed ? 1 : 0);
    // Either way the record goes.
    QCOMPARE(QDir(QString::fromStdString(from.mountRecords))
                 .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void TestDeviceRefusals::labelOnlyTheBlockDevice_data()
{
    QTest::addColumn<bool>("blockNode");
    QTest::newRow("block device") << true;
    QTest::newRow("character device of the same numbers") << false;
}

// The letter's node is looked at afresh before a label is written: one that
// has the block device's numbers but is a character device is not labelled.
void TestDeviceRefusals::labelOnlyTheBlockDevice()
{
    QFETCH(bool, blockNode);
    const QString node = addVolume("sdb", "sdb1", "1", blockNode);
    QVERIFY2(!node.isEmpty(), "cannot make a device node here");
    QVERIFY(serve());
    const auto s = service();
    const auto letter = letterOf(s->Drives(), node.toStdString());
    QVERIFY2(letter, "the volume has no letter");

    QCOMPARE(s->SetVolumeLabelA(std::string{*letter, ':', '\\'}.c_str(), ""),
             blockNode ? TRUE : FALSE);
    const auto calls = m_standIn->calls();
    QCOMPARE(calls.size(), blockNode ? 1 : 0);
    if (blockNode) {
        QCOMPARE(calls[0].member, QStringLiteral("SetLabel"));
        QCOMPARE(calls[0].path, QStringLiteral("/org/freedesktop/UDisks2/block_devices/sdb"));
    }
}

QTEST_MAIN(TestDeviceRefusals)
#include "tst_device_refusals.moc"
