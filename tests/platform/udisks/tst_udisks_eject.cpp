// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/host_drive_table.h"
#include "platform/shell/real_service.h"
#include "platform/udisks/udisks_client.h"
#include "tests/support/clean_run.h"
#include "tests/support/notifications_stand_in.h"
#include "tests/support/stick_images.h"
#include "tests/support/tree.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTest>

#include <mutex>
#include <vector>

using namespace platform;
using namespace sticks;

namespace {

// Stands in for the power-off that a loop device cannot do, and keeps what
// it was asked, with what was still mounted of the stick when it was.
struct PowerOff
{
    std::mutex lock;
    QList<UdisksClient::DriveParts> asked;
    QStringList mountedThen;
    QList<dev_t> stick;

    UdisksClient::Answer operator()(const UdisksClient::DriveParts &drive)
    {
        const std::lock_guard guard(lock);
        asked << drive;
        for (const dev_t device : std::as_const(stick))
            mountedThen << mountsOf(device);
        return {UdisksClient::Outcome::Done, {}, {}, {}};
    }
};

} // namespace

// Eject from the notice of a Clean, against the real udisks2, udev and
// kernel: images attached through udisks2 stand in for sticks, a stand-in
// for the desktop's notification service on a session bus of the test's own.
class TestUdisksEject : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void ejectMakesTheStickSafeToRemove_data();
    void ejectMakesTheStickSafeToRemove();
    void stickInUseStaysMounted();
    void anotherStickOnTheNodeIsLeftAlone();

private:
    // Cleans the stick's letter through `service` and presses the Eject of
    // its notice; the notice that follows.
    std::optional<NotifyCall> cleanAndEject(RealService &service, char letter);

    std::unique_ptr<UdisksDaemons> m_daemons;
    std::unique_ptr<PrivateBus> m_session;
    std::unique_ptr<StickImages> m_sticks;
    std::unique_ptr<NotificationsStandIn> m_notices;
    int m_round = 0;
};

void TestUdisksEject::initTestCase()
{
    // Each bus before anything in the process uses it.
    m_session = std::make_unique<PrivateBus>();
    QVERIFY2(!m_session->address().isEmpty(), "dbus-daemon did not start");
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_session->address().toUtf8());
    m_daemons = std::make_unique<UdisksDaemons>();
    if (!m_daemons->whyNot().isEmpty())
        QSKIP(qPrintable(m_daemons->whyNot()));
}

void TestUdisksEject::cleanupTestCase()
{
    m_session.reset();
    m_daemons.reset();
}

void TestUdisksEject::init()
{
    ++m_round;
    m_sticks = std::make_unique<StickImages>(*m_daemons);
    m_notices = std::make_unique<NotificationsStandIn>();
    QVERIFY(m_notices->serve(*m_session, QStringLiteral("notifications%1").arg(m_round)));
}

void TestUdisksEject::cleanup()
{
    m_notices.reset();
    m_sticks.reset();
}

std::optional<NotifyCall> TestUdisksEject::cleanAndEject(RealService &service, char letter)
{
    if (testing::cleanDrive(service, letter) != 0) {
        qWarning("the Clean failed: %s", service.LastFileOperationErrors().c_str());
        return std::nullopt;
    }
    if (!UdisksDaemons::waitFor([&] { return m_notices->calls().size() == 1; })) {
        qWarning("told %d times, asked for capabilities %d times", int(m_notices->calls().size()),
                 m_notices->capabilityCalls());
        return std::nullopt;
    }
    const NotifyCall cleaned = m_notices->calls()[0];
    if (cleaned.actionLabels() != QStringList{"Eject"}) {
        qWarning("offered: %s", qPrintable(cleaned.actions.join(", ")));
        return std::nullopt;
    }
    m_notices->press(cleaned.id, cleaned.actionKey("Eject"));
    if (!UdisksDaemons::waitFor([&] { return m_notices->calls().size() == 2; }, 120))
        return std::nullopt;
    return m_notices->calls()[1];
}

void TestUdisksEject::ejectMakesTheStickSafeToRemove_data()
{
    QTest::addColumn<int>("partitions"); // 0: a filesystem on the whole stick
    QTest::addColumn<bool>("powerOff");  // false: udisks2's own, which has no loop drive to take

    QTest::newRow("one filesystem") << 0 << true;
    QTest::newRow("two partitions, both mounted") << 2 << true;
    QTest::newRow("udisks2's own removal") << 0 << false;
}

void TestUdisksEject::ejectMakesTheStickSafeToRemove()
{
    QFETCH(int, partitions);
    QFETCH(bool, powerOff);

    const QString content = m_sticks->path("content");
    testing::writeFile(content + "/DIARY.TXT", "Dear diary");
    const auto loop = partitions ? m_sticks->attachPartitioned("EJECT", partitions)
                                 : m_sticks->attach("ext4", "EJECTME", content);
    QVERIFY(loop);
    QStringList filesystems; // block objects, the first the one the Clean empties
    if (partitions == 0)
        filesystems << loop->object;
    for (int i = 1; i <= partitions; ++i)
        filesystems << loop->object + 'p' + QString::number(i);
    // Mounted as the desktop mounts a stick that is plugged in.
    PowerOff stand;
    for (const QString &filesystem : std::as_const(filesystems)) {
        const QDBusMessage mounted = UdisksDaemons::filesystem(filesystem, "Mount");
        QCOMPARE(mounted.type(), QDBusMessage::ReplyMessage);
        const QString node = "/dev/" + filesystem.section('/', -1);
        stand.stick << deviceNumber(node);
        QCOMPARE(mountsOf(stand.stick.back()).size(), 1);
    }
    testing::writeFile(mountsOf(stand.stick[0])[0] + "/HOMEWORK.TXT", "late");

    auto sources = m_sticks->removable(*loop);
    if (powerOff)
        sources.removeDrive = [&stand](const UdisksClient::DriveParts &drive) {
            return stand(drive);
        };
    RealService service(std::make_unique<HostDriveTable>(sources));
    const auto letter = letterOf(service.Drives(), "/dev/" + filesystems[0].section('/', -1));
    QVERIFY(letter);

    const auto ejected = cleanAndEject(service, *letter);
    QVERIFY(ejected);
    QCOMPARE(ejected->summary, QString(*letter) + ": can be removed now");
    QCOMPARE(ejected->body, QString());
    for (const dev_t device : std::as_const(stand.stick))
        QCOMPARE(mountsOf(device), QStringList());
    if (!powerOff)
        return;
    // Asked once everything of the stick was unmounted, for the stick.
    const std::lock_guard guard(stand.lock);
    QCOMPARE(stand.asked.size(), 1);
    QCOMPARE(stand.mountedThen, QStringList());
    QCOMPARE(stand.asked[0].block, filesystems[0]);
    QCOMPARE(stand.asked[0].mounted, filesystems);
}

void TestUdisksEject::stickInUseStaysMounted()
{
    const QString content = m_sticks->path("content");
    testing::writeFile(content + "/DIARY.TXT", "Dear diary");
    const auto loop = m_sticks->attach("ext4", "BUSY", content);
    QVERIFY(loop);
    const QDBusMessage mounted = UdisksDaemons::filesystem(loop->object, "Mount");
    QCOMPARE(mounted.type(), QDBusMessage::ReplyMessage);
    const QString mountPoint = mounted.arguments().value(0).toString();
    PowerOff stand;
    stand.stick << deviceNumber(loop->device);

    // Another program reads a file of the stick, in a folder of the stick.
    QProcess reader;
    reader.setWorkingDirectory(mountPoint);
    reader.start("sh", {"-c", "exec 3<DIARY.TXT && echo reading && exec sleep 600"});
    QVERIFY(reader.waitForReadyRead(30000));
    const auto stop = qScopeGuard([&] {
        reader.kill();
        reader.waitForFinished(10000);
    });

    auto sources = m_sticks->removable(*loop);
    sources.removeDrive = [&stand](const UdisksClient::DriveParts &drive) { return stand(drive); };
    RealService service(std::make_unique<HostDriveTable>(sources));
    const auto letter = letterOf(service.Drives(), loop->device);
    QVERIFY(letter);

    const auto ejected = cleanAndEject(service, *letter);
    QVERIFY(ejected);
    QCOMPARE(ejected->summary, QString(*letter) + ": was not ejected");
    QCOMPARE(ejected->body, "it is in use and stays mounted: close the files and programs that "
                            "use it, then eject it in the file manager");
    QCOMPARE(mountsOf(stand.stick[0]), QStringList{mountPoint});
    const std::lock_guard guard(stand.lock);
    QCOMPARE(stand.asked.size(), 0);
}

void TestUdisksEject::anotherStickOnTheNodeIsLeftAlone()
{
    const QString content = m_sticks->path("content");
    testing::writeFile(content + "/DIARY.TXT", "Dear diary");
    const auto first = m_sticks->attach("ext4", "FIRST", content);
    QVERIFY(first);
    auto sources = m_sticks->removable(*first);
    // The table would look again only after an hour: the letter's device is
    // checked all the same when the eject comes.
    sources.rescanAfter = std::chrono::hours(1);
    PowerOff stand;
    sources.removeDrive = [&stand](const UdisksClient::DriveParts &drive) { return stand(drive); };
    RealService service(std::make_unique<HostDriveTable>(sources));
    const auto letter = letterOf(service.Drives(), first->device);
    QVERIFY(letter);
    QCOMPARE(testing::cleanDrive(service, *letter), 0);
    QVERIFY(UdisksDaemons::waitFor([&] { return m_notices->calls().size() == 1; }));
    const NotifyCall cleaned = m_notices->calls()[0];
    // The window looks at its drives again once the run's mount is undone.
    QVERIFY(service.Drives().drive(*letter));

    // The stick is pulled, and another comes on its device node: nothing
    // is mounted or unmounted meanwhile.
    QVERIFY(m_sticks->detach(*first));
    // A new loop device is the lowest free one: those taken on the way are
    // held until the stick lands on the old node, so that tests beside this
    // one that attach and detach their own cannot keep it off it.
    std::optional<UdisksDaemons::Loop> second;
    std::vector<UdisksDaemons::Loop> onTheWay;
    const auto letGo = qScopeGuard([&] {
        for (const UdisksDaemons::Loop &loop : onTheWay)
            m_sticks->detach(loop);
    });
    for (int attempt = 0; attempt < 64 && !(second && second->device == first->device); ++attempt) {
        if (second)
            onTheWay.push_back(*second);
        second = m_sticks->attach("ext4", QStringLiteral("SECOND%1").arg(attempt), content);
        QVERIFY(second);
    }
    QVERIFY2(second->device == first->device, "another program keeps taking the loop device");

    m_notices->press(cleaned.id, cleaned.actionKey("Eject"));
    QVERIFY(UdisksDaemons::waitFor([&] { return m_notices->calls().size() == 2; }, 120));
    QCOMPARE(m_notices->calls()[1].summary, QString(*letter) + ": was not ejected");
    QCOMPARE(m_notices->calls()[1].body, "the drive went away before it could be ejected: it was "
                                         "pulled out or ejected already");
    // The stick that came after is not taken away.
    const std::lock_guard guard(stand.lock);
    QCOMPARE(stand.asked.size(), 0);
}

QTEST_MAIN(TestUdisksEject)
#include "tst_udisks_eject.moc"
