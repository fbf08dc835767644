// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/host_drive_table.h"
#include "platform/shell/real_service.h"
#include "tests/support/clean_run.h"
#include "tests/support/private_bus.h"
#include "tests/support/udisks_stand_in.h"

#include "tests/support/tree.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace platform;

Q_DECLARE_METATYPE(UdisksStandIn::Reply)

namespace {

const QString StickObject = QStringLiteral("/org/freedesktop/UDisks2/block_devices/loop0");

} // namespace

// What the real udisks2 cannot show on a test machine: a refusal by polkit, a
// prompt the user dismissed, a desktop without udisks2. udisks2 is played on
// the system bus of the test's own, from a thread of its own, for a removable
// disk at a real block device node.
class TestMountOnDemand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusalsReachTheDetails_data();
    void refusalsReachTheDetails();
    void whatWasMountedIsUnmounted();
    void unrecordedMountsAreStillMade_data();
    void unrecordedMountsAreStillMade();
    void mountedDrivesAreNotMountedAgain();

private:
    HostDriveTable::Sources sources() const;
    std::unique_ptr<RealService> service(HostDriveTable::Sources from);
    std::unique_ptr<RealService> service() { return service(sources()); }
    // Plays udisks2 from now on, on a thread of its own.
    bool serve();
    QString connectionName() const { return QStringLiteral("udisks%1").arg(m_round); }

    std::unique_ptr<PrivateBus> m_bus;
    QTemporaryDir m_dir;
    std::unique_ptr<UdisksStandIn> m_standIn;
    std::unique_ptr<QThread> m_thread;
    int m_round = 0;
};

void TestMountOnDemand::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY2(!m_bus->address().isEmpty(), "dbus-daemon did not start");
    // Before anything in the process uses the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus->address().toUtf8());

    struct stat st = {};
    if (::stat("/dev/loop0", &st) != 0 || !S_ISBLK(st.st_mode))
        QSKIP("needs the block device node /dev/loop0");
    const QString disk = m_dir.filePath("sysfs/block/loop0");
    testing::writeFile(disk + "/dev", QByteArray::number(major(st.st_rdev)) + ':' +
                                          QByteArray::number(minor(st.st_rdev)) + '\n');
    testing::writeFile(disk + "/removable", "1\n");
    testing::writeFile(disk + "/size", "16384\n");
    testing::writeFile(disk + "/diskseq", "3\n");
    testing::writeFile(m_dir.filePath("mountinfo"), "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
}

void TestMountOnDemand::init()
{
    ++m_round;
    m_standIn = std::make_unique<UdisksStandIn>();
    m_standIn->blocks = {{StickObject, "/dev/loop0", "/dev/loop0", {}, true}};
}

void TestMountOnDemand::cleanup()
{
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        m_thread.reset();
    }
    // The service's name goes with its connection.
    QDBusConnection::disconnectFromBus(connectionName());
    m_standIn.reset();
}

bool TestMountOnDemand::serve()
{
    if (!m_standIn->serveOn(m_bus->connect(connectionName())))
        return false;
    m_thread = std::make_unique<QThread>();
    m_standIn->moveToThread(m_thread.get());
    m_thread->start();
    return true;
}

HostDriveTable::Sources TestMountOnDemand::sources() const
{
    HostDriveTable::Sources sources;
    sources.sysfs = m_dir.filePath("sysfs").toStdString();
    sources.mountinfo = m_dir.filePath("mountinfo").toStdString();
    sources.udev = [](dev_t) { return std::nullopt; };
    return sources;
}

std::unique_ptr<RealService> TestMountOnDemand::service(HostDriveTable::Sources from)
{
    auto s = std::make_unique<RealService>(std::make_unique<HostDriveTable>(std::move(from)));
    const auto d = s->Drives().drive('D');
    if (!d || d->device != "/dev/loop0" || !d->root.empty())
        return nullptr;
    return s;
}

void TestMountOnDemand::refusalsReachTheDetails_data()
{
    QTest::addColumn<bool>("served");
    QTest::addColumn<UdisksStandIn::Reply>("reply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("details");

    using Reply = UdisksStandIn::Reply;
    QTest::newRow("polkit says no")
        << true << Reply::Error << "org.freedesktop.UDisks2.Error.NotAuthorized"
        << "Not authorized to perform operation"
        << "D: the drive is not mounted, and this user is not allowed to mount it: mount it in "
           "the file manager, or ask the computer's administrator for the right to mount drives";
    QTest::newRow("password prompt dismissed")
        << true << Reply::Error << "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed"
        << "Not authorized to perform operation"
        << "D: the drive is not mounted, and mounting it was not allowed because the password "
           "prompt was closed: try again and enter the password";
    // As a tester saw it: the stick went after the lookup, before the Mount.
    QTest::newRow("stick pulled")
        << true << Reply::Error << "org.freedesktop.DBus.Error.UnknownMethod"
        << "No such interface \"org.freedesktop.UDisks2.Filesystem\" on object at path "
           "/org/freedesktop/UDisks2/block_devices/loop0"
        << "D: the drive went away before it could be mounted: insert it and try again";
    QTest::newRow("kernel said no")
        << true << Reply::Error << "org.freedesktop.UDisks2.Error.Failed"
        << "Error mounting /dev/loop0 at /media/user/STICK: can't read superblock on /dev/loop0."
        << "D: the drive is not mounted, and mounting it failed: can't read superblock on "
           "/dev/loop0.";
    QTest::newRow("no udisks2")
        << false << Reply::Success << QString() << QString()
        << "D: the drive is not mounted, and udisks2, which mounts drives for the desktop, is "
           "not running: mount it and try again";
}

void TestMountOnDemand::refusalsReachTheDetails()
{
    QFETCH(bool, served);
    QFETCH(UdisksStandIn::Reply, reply);
    QFETCH(QString, error);
    QFETCH(QString, message);
    QFETCH(QString, details);

    m_standIn->mountReply = reply;
    m_standIn->errorName = error;
    m_standIn->errorMessage = message;
    if (served)
        QVERIFY(serve());
    const auto s = service();
    QVERIFY(s);

    // The run fails as it does for a drive without a root, and says why.
    QCOMPARE(testing::cleanDrive(*s, 'D'), int(ERROR_PATH_NOT_FOUND));
    QCOMPARE(QString::fromStdString(s->LastFileOperationErrors()), details);
    const auto calls = m_standIn->calls();
    QCOMPARE(calls.size(), served ? 1 : 0);
    if (served)
        QCOMPARE(calls[0].member, QStringLiteral("Mount"));

    // The next run starts with nothing to tell.
    m_standIn->mountReply = UdisksStandIn::Reply::Error;
    QCOMPARE(s->SHFileOperationA(nullptr), int(ERROR_INVALID_PARAMETER));
    QCOMPARE(s->LastFileOperationErrors(), std::string());
}

void TestMountOnDemand::whatWasMountedIsUnmounted()
{
    // udisks2 says it mounted the stick, but the mount is not where this
    // process sees it: the run cannot reach it, and the mount is undone.
    QVERIFY(serve());
    const auto s = service();
    QVERIFY(s);
    QCOMPARE(testing::cleanDrive(*s, 'D'), int(ERROR_PATH_NOT_FOUND));
    const auto calls = m_standIn->calls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[0].member, QStringLiteral("Mount"));
    QCOMPARE(calls[1].member, QStringLiteral("Unmount"));
    QCOMPARE(calls[1].path, StickObject);
    QVERIFY(!QString::fromStdString(s->LastFileOperationErrors()).contains("not mounted"));
}

void TestMountOnDemand::unrecordedMountsAreStillMade_data()
{
    QTest::addColumn<bool>("runtimeFolder");
    QTest::newRow("no runtime folder") << false;
    QTest::newRow("a records folder others may enter") << true;
}

// Without a record a mount left by a crash would stay, as one the user made
// does; without the mount the Clean could not be done at all. So it is made,
// and undone at the run's end, and the log says once that none is recorded.
void TestMountOnDemand::unrecordedMountsAreStillMade()
{
    QFETCH(bool, runtimeFolder);
    QVERIFY(serve());
    HostDriveTable::Sources from = sources();
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtime); });
    if (runtimeFolder) {
        const QString open = m_dir.filePath("open");
        QVERIFY(QDir().mkpath(open));
        QVERIFY(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther));
        from.mountRecords = open.toStdString();
    } else {
        qunsetenv("XDG_RUNTIME_DIR");
    }
    const auto s = service(from);
    QVERIFY(s);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^mounts made for runs are not recorded \\(.+\\): "
                                            "one left mounted when the program is killed"));
    QTest::failOnWarning(QRegularExpression("not recorded"));
    for (int run = 0; run < 2; ++run)
        QCOMPARE(testing::cleanDrive(*s, 'D'), int(ERROR_PATH_NOT_FOUND));
    QStringList calls;
    for (const SetLabelCall &call : m_standIn->calls())
        calls << call.member;
    QCOMPARE(calls, (QStringList{"Mount", "Unmount", "Mount", "Unmount"}));
}

void TestMountOnDemand::mountedDrivesAreNotMountedAgain()
{
    QVERIFY(serve());
    // The stick has a mount already (a folder of the test's, so the run opens nothing).
    const QString mounts = m_dir.filePath("mounted");
    testing::writeFile(mounts, "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                               "40 28 7:0 / " +
                                   m_dir.filePath("mnt").toLocal8Bit() +
                                   " rw - ext4 /dev/loop0 rw\n");
    HostDriveTable::Sources sources;
    sources.sysfs = m_dir.filePath("sysfs").toStdString();
    sources.mountinfo = mounts.toStdString();
    sources.udev = [](dev_t) { return std::nullopt; };
    RealService s(std::make_unique<HostDriveTable>(sources));
    QCOMPARE(s.Drives().drive('D')->root, m_dir.filePath("mnt").toStdString());
    testing::cleanDrive(s, 'D');
    // Nor is a letter without a drive.
    testing::cleanDrive(s, 'Q');
    QVERIFY(m_standIn->calls().isEmpty());
}

QTEST_MAIN(TestMountOnDemand)
#include "tst_mount_on_demand.moc"
