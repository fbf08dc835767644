// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/text_file.h"
#include "platform/drives/host_drive_table.h"
#include "platform/drives/linux/mountinfo.h"
#include "platform/drives/linux/volume_superblock.h"
#include "platform/drives/mount_record.h"
#include "platform/shell/real_service.h"
#include "platform/udisks/udisks_client.h"
#include "platform/udisks/udisks_watch.h"
#include "tests/support/clean_run.h"
#include "tests/support/ext4_image.h"
#include "tests/support/stick_images.h"

#include "tests/support/run_hold.h"
#include "tests/support/tree.h"

#include <QApplication>
#include <QTest>

#include <atomic>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace platform;
using namespace sticks;

namespace {

QStringList namesIn(const std::string &folder)
{
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
}

} // namespace

// Drives against the real udisks2, udev and kernel: images attached through
// udisks2 stand in for sticks.
class TestUdisksDaemon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void watchTellsOfEachChange();
    void udisksSignalsTellOfMounts();
    void cleanMountsCleansAndUnmounts();
    void refusedMountIsTheRunsFailure();
    void labelClearedThroughUdisks_data();
    void labelClearedThroughUdisks();

private:
    std::unique_ptr<UdisksDaemons> m_daemons;
    std::unique_ptr<sticks::StickImages> m_sticks;
};

void TestUdisksDaemon::initTestCase()
{
    m_daemons = std::make_unique<UdisksDaemons>();
    if (!m_daemons->whyNot().isEmpty())
        QSKIP(qPrintable(m_daemons->whyNot()));
}

void TestUdisksDaemon::cleanupTestCase()
{
    m_daemons.reset();
}

void TestUdisksDaemon::init()
{
    m_sticks = std::make_unique<sticks::StickImages>(*m_daemons);
}

void TestUdisksDaemon::cleanup()
{
    m_sticks.reset();
}

void TestUdisksDaemon::watchTellsOfEachChange()
{
    // A table that would otherwise read the machine again only after an hour.
    HostDriveTable::Sources sources;
    sources.rescanAfter = std::chrono::hours(1);
    HostDriveTable machine(sources);
    std::atomic<int> told = 0;
    const auto watch = machine.watch([&] { ++told; });
    QVERIFY(watch);

    const auto loop = m_sticks->attach("ext4", "BRELVOXWATCH");
    QVERIFY(loop);
    QVERIFY(UdisksDaemons::waitFor([&] { return told > 0; }));

    // The machine may have more volumes than letters: the image is looked at
    // through a sysfs that shows only it, with the machine's udev and mounts.
    sources = m_sticks->removable(*loop);
    sources.rescanAfter = std::chrono::hours(1);
    HostDriveTable table(sources);
    const auto tableWatch = table.watch([&] { ++told; });
    const auto letter = letterOf(table, loop->device);
    QVERIFY(letter);
    // udev read the label from the filesystem; nothing opened the device for it.
    QCOMPARE(table.drive(*letter)->label, std::string("BRELVOXWATCH"));
    QCOMPARE(table.drive(*letter)->fsType, std::string("ext4"));
    QCOMPARE(table.drive(*letter)->root, std::string());

    told = 0;
    const QDBusMessage mounted = UdisksDaemons::filesystem(loop->object, "Mount");
    QCOMPARE(mounted.type(), QDBusMessage::ReplyMessage);
    const QString mountPoint = mounted.arguments().value(0).toString();
    QVERIFY(UdisksDaemons::waitFor([&] { return told > 0; }));
    QCOMPARE(QString::fromStdString(table.drive(*letter)->root), mountPoint);

    told = 0;
    QCOMPARE(UdisksDaemons::filesystem(loop->object, "Unmount").type(), QDBusMessage::ReplyMessage);
    QVERIFY(UdisksDaemons::waitFor([&] { return told > 0; }));
    QCOMPARE(table.drive(*letter)->root, std::string());

    told = 0;
    QVERIFY(m_sticks->detach(*loop));
    QVERIFY(UdisksDaemons::waitFor([&] { return told > 0; }));
}

void TestUdisksDaemon::udisksSignalsTellOfMounts()
{
    // udisks2's own signals, without the mount table and udev beside them.
    UdisksWatch watch(UdisksDaemons::bus());
    QVERIFY(watch.watching());
    int told = 0;
    connect(&watch, &UdisksWatch::changed, this, [&] { ++told; });
    const auto loop = m_sticks->attach("ext4", "SIGNALS");
    QVERIFY(loop);
    QVERIFY(UdisksDaemons::waitFor([&] { return told > 0; }));
    for (const char *method : {"Mount", "Unmount"}) {
        told = 0;
        QCOMPARE(UdisksDaemons::filesystem(loop->object, method).type(),
                 QDBusMessage::ReplyMessage);
        QVERIFY2(UdisksDaemons::waitFor([&] { return told > 0; }), method);
    }
    told = 0;
    QVERIFY(m_sticks->detach(*loop));
    QVERIFY(UdisksDaemons::waitFor([&] { return told > 0; }));
}

void TestUdisksDaemon::cleanMountsCleansAndUnmounts()
{
    const QString content = m_sticks->path("content");
    testing::writeFile(content + "/DIARY.TXT", "Dear diary");
    testing::writeFile(content + "/PHOTOS/BEACH.JPG", QByteArray(4096, 'p'));
    const auto loop = m_sticks->attach("ext4", "CLEANME", content);
    QVERIFY(loop);
    const dev_t device = deviceNumber(loop->device);
    QVERIFY(mountsOf(device).isEmpty());

    QStringList mountedDuringRun;
    QStringList recordsDuringRun;
    std::optional<MountRecord> recordDuringRun;
    int mountIdsOfRun = 0;
    auto sources = m_sticks->removable(*loop);
    const QTemporaryDir records;
    sources.mountRecords = records.filePath("brelvox").toStdString();
    auto hook = std::make_shared<testing::StepHook>([&](std::uint64_t, std::string_view) {
        mountedDuringRun = mountsOf(device);
        mountIdsOfRun = mountIdsOf(device).value(0);
        recordsDuringRun = namesIn(sources.mountRecords);
        const auto text =
            readTextFile(sources.mountRecords + '/' + recordsDuringRun.value(0).toStdString());
        recordDuringRun = text ? parseMountRecord(*text) : std::nullopt;
    });
    RealService service(std::make_unique<HostDriveTable>(sources), hook);
    const auto letter = letterOf(service.Drives(), loop->device);
    QVERIFY(letter);
    QCOMPARE(service.GetDriveTypeA(std::string{char(*letter + 32), ':'}.c_str()),
             UINT(DRIVE_REMOVABLE));
    QCOMPARE(service.Drives().drive(*letter)->root, std::string());

    QCOMPARE(testing::cleanDrive(service, *letter, FOF_NOCONFIRMATION), 0);
    QCOMPARE(QString::fromStdString(service.LastFileOperationErrors()), QString());

    // Mounted for the run, where udisks2 mounts for the user, and left as it was found.
    QCOMPARE(mountedDuringRun.size(), 1);
    QVERIFY2(mountedDuringRun[0].startsWith("/media/"), qPrintable(mountedDuringRun[0]));
    QVERIFY(mountsOf(device).isEmpty());
    // Remembered while it was there, for a start after a crash, as the mount
    // it was; forgotten with it.
    QCOMPARE(recordsDuringRun.size(), 1);
    QVERIFY(recordDuringRun);
    QCOMPARE(recordDuringRun->state, MountState::Mounted);
    QCOMPARE(recordDuringRun->mountId, mountIdsOfRun);
    QCOMPARE(QString::fromStdString(recordDuringRun->mountPoint), mountedDuringRun.value(0));
    QCOMPARE(namesIn(sources.mountRecords), QStringList());
    QCOMPARE(service.Drives().drive(*letter)->root, std::string());

    // What is on the volume now.
    const QDBusMessage again = UdisksDaemons::filesystem(loop->object, "Mount");
    QCOMPARE(again.type(), QDBusMessage::ReplyMessage);
    const QString root = again.arguments().value(0).toString();
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void TestUdisksDaemon::refusedMountIsTheRunsFailure()
{
    // This kernel has no vfat: udisks2 tries and the kernel says no.
    const auto loop = m_sticks->attach("vfat", "REFUSED");
    QVERIFY(loop);
    RealService service(std::make_unique<HostDriveTable>(m_sticks->removable(*loop)));
    const auto letter = letterOf(service.Drives(), loop->device);
    QVERIFY(letter);

    const int result = testing::cleanDrive(service, *letter, FOF_NOCONFIRMATION);
    if (result == 0)
        QSKIP("this kernel mounts FAT: no refused mount to see");
    QCOMPARE(result, int(ERROR_PATH_NOT_FOUND));
    const QString details = QString::fromStdString(service.LastFileOperationErrors());
    // The kernel's reason, as udisks2 gives it after where it tried to mount
    // what, follows; no second line blames a missing drive.
    const QDBusMessage refused = UdisksDaemons::filesystem(loop->object, "Mount");
    QCOMPARE(refused.type(), QDBusMessage::ErrorMessage);
    const QString prefix = "Error mounting " + loop->device + " at ";
    QVERIFY2(refused.errorMessage().startsWith(prefix), qPrintable(refused.errorMessage()));
    const QString reason =
        refused.errorMessage().mid(refused.errorMessage().indexOf(": ", prefix.size()) + 2);
    QCOMPARE(details, QString(*letter) + ": the drive is not mounted, and mounting it failed: " +
                          reason.trimmed());
    QVERIFY(mountsOf(deviceNumber(loop->device)).isEmpty());
}

void TestUdisksDaemon::labelClearedThroughUdisks_data()
{
    QTest::addColumn<QString>("fsType");
    QTest::addColumn<bool>("mounted");
    QTest::newRow("FAT") << "vfat" << false;
    QTest::newRow("ext4") << "ext4" << false;
    QTest::newRow("ext4, mounted") << "ext4" << true;
}

void TestUdisksDaemon::labelClearedThroughUdisks()
{
    QFETCH(QString, fsType);
    QFETCH(bool, mounted);
    const auto loop = m_sticks->attach(fsType, "LABELLED");
    QVERIFY(loop);
    // Mounted where udisks2 sees it too, so that its label tool goes through
    // the kernel: into the journal, which commits only when told.
    const QString at = m_sticks->path("mnt");
    QVERIFY(QDir().mkpath(at));
    std::unique_ptr<testing::Ext4Mount> mount;
    if (mounted) {
        mount = std::make_unique<testing::Ext4Mount>(loop->device, at.toStdString());
        QVERIFY(mount->ok());
    }
    RealService service(std::make_unique<HostDriveTable>(m_sticks->removable(*loop)));
    const auto letter = letterOf(service.Drives(), loop->device);
    QVERIFY(letter);
    QCOMPARE(service.Drives().drive(*letter)->label, std::string("LABELLED"));

    QCOMPARE(service.SetVolumeLabelA(std::string{*letter, ':', '\\'}.c_str(), ""), TRUE);
    if (mounted) {
        // Pulled now, the stick would have lost its label.
        const auto image =
            testing::Ext4Image::existing(m_sticks->path("LABELLED.img").toStdString());
        QCOMPARE(image.label(), QString());
        QCOMPARE(mountsOf(deviceNumber(loop->device)), QStringList{at});
        return;
    }
    // udisks2 knows the new label, the volume has it, and it was not mounted for it.
    QVERIFY(UdisksDaemons::waitFor([&] {
        return UdisksDaemons::property(loop->object, "Block", "IdLabel").toString().isEmpty();
    }));
    const auto superblock = readSuperblock(loop->device.toStdString());
    QVERIFY(superblock);
    QVERIFY2(superblock->label.empty() || superblock->label == "NO NAME",
             superblock->label.c_str());
    QVERIFY(mountsOf(deviceNumber(loop->device)).isEmpty());
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestUdisksDaemon test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_udisks_daemon.moc"
