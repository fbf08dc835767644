// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/text_file.h"
#include "platform/drives/host_drive_table.h"
#include "platform/drives/mount_record.h"
#include "platform/shell/real_service.h"
#include "tests/support/stick_images.h"

#include "tests/support/clean_run.h"
#include "tests/support/run_hold.h"
#include "tests/support/tree.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>

using namespace platform;
using namespace sticks;

namespace {

QStringList namesIn(const std::string &folder)
{
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
}

// The one record in the folder, as it was left (beside it may lie the file
// of an update its writer did not live to finish); none where there is not
// exactly one, or it is not a record.
std::optional<MountRecord> theRecordIn(const std::string &folder)
{
    const QStringList names = namesIn(folder).filter(QRegularExpression("^mount-"));
    if (names.size() != 1)
        return std::nullopt;
    const auto text = readTextFile(folder + '/' + names[0].toStdString());
    return text ? parseMountRecord(*text) : std::nullopt;
}

bool kernelGivesUniqueMountIds()
{
    struct statx stx = {};
    return ::statx(AT_FDCWD, "/", AT_SYMLINK_NOFOLLOW, 0x00004000U /* STATX_MNT_ID_UNIQUE */,
                   &stx) == 0 &&
           (stx.stx_mask & 0x00004000U);
}

template<class T> bool ready(const std::shared_future<T> &f)
{
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

const char *const MountForUse = "--mount-for-use";

// The program as a run has a stick mounted: in a process of its own, mounts
// the stick as a run does, then dies at once ("die") or waits to be killed
// ("wait"). "no-unique" plays a kernel without unique mount IDs.
int mountForUse(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    HostDriveTable::Sources sources;
    sources.sysfs = argv[2];
    sources.mountRecords = argv[3];
    sources.uniqueMountIds = std::strcmp(argv[6], "no-unique") != 0;
    HostDriveTable table(sources);
    const auto letter = letterOf(table, QString::fromLocal8Bit(argv[4]));
    std::string refusal;
    const auto mount = letter ? table.mountForUse(*letter, refusal) : nullptr;
    if (!mount) {
        std::fprintf(stderr, "not mounted: %s\n", refusal.c_str());
        return 1;
    }
    if (std::strcmp(argv[5], "die") == 0)
        ::raise(SIGKILL);
    for (;;)
        ::pause();
}

QStringList childArguments(const HostDriveTable::Sources &sources, const QString &device,
                           const char *then)
{
    return {MountForUse,
            QString::fromStdString(sources.sysfs),
            QString::fromStdString(sources.mountRecords),
            device,
            then,
            sources.uniqueMountIds ? "unique" : "no-unique"};
}

bool killedWhileMounted(const HostDriveTable::Sources &sources, const QString &device)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), childArguments(sources, device, "die"));
    return child.waitForFinished(120000) && child.exitStatus() == QProcess::CrashExit;
}

// Waits, on the kernel's word that the table changed, until the device has a
// mount or the child has ended.
bool mountAppears(dev_t device, const QProcess &child)
{
    const UniqueFd table(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    QDeadlineTimer deadline(120000);
    while (mountsOf(device).isEmpty()) {
        // The child's end is seen through the event loop.
        QCoreApplication::processEvents();
        if (deadline.hasExpired() || child.state() == QProcess::NotRunning)
            return false;
        pollfd p{table.get(), POLLPRI, 0};
        ::poll(&p, 1, 100);
    }
    return true;
}

void sleepFor(std::chrono::milliseconds delay)
{
    timespec t{time_t(delay.count() / 1000), long(delay.count() % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

} // namespace

// Mounts that a killed program left behind, against the real udisks2, udev
// and kernel: images attached through udisks2 stand in for sticks, and a
// child process of the test's mounts them as a run does.
class TestLeftMounts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void leftMountGoesOnTheNextStart_data();
    void leftMountGoesOnTheNextStart();
    void killedAfterTheMountAppears_data();
    void killedAfterTheMountAppears();
    void firstCleanAfterTheStartMountsAfresh();

private:
    // A stick with a file on it; `sources` reach it and a records folder.
    std::optional<UdisksDaemons::Loop> stick(const QString &label,
                                             HostDriveTable::Sources &sources);

    std::unique_ptr<UdisksDaemons> m_daemons;
    std::unique_ptr<StickImages> m_sticks;
};

void TestLeftMounts::initTestCase()
{
    m_daemons = std::make_unique<UdisksDaemons>();
    if (!m_daemons->whyNot().isEmpty())
        QSKIP(qPrintable(m_daemons->whyNot()));
}

void TestLeftMounts::cleanupTestCase()
{
    m_daemons.reset();
}

void TestLeftMounts::init()
{
    m_sticks = std::make_unique<StickImages>(*m_daemons);
}

void TestLeftMounts::cleanup()
{
    m_sticks.reset();
}

std::optional<UdisksDaemons::Loop> TestLeftMounts::stick(const QString &label,
                                                         HostDriveTable::Sources &sources)
{
    const QString content = m_sticks->path("content");
    testing::writeFile(content + "/DIARY.TXT", "Dear diary");
    const auto loop = m_sticks->attach("ext4", label, content);
    if (!loop)
        return std::nullopt;
    sources = m_sticks->removable(*loop);
    sources.mountRecords = m_sticks->path("records").toStdString();
    return loop;
}

void TestLeftMounts::leftMountGoesOnTheNextStart_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("uniqueIds"); // false: a kernel before 6.8
    QTest::newRow("nobody used it") << "" << true;
    QTest::newRow("a file open on it") << "open" << true;
    QTest::newRow("mounted again by someone else") << "remounted" << true;
    // Nothing then tells the mount the program made from one made since.
    QTest::newRow("nobody used it, no unique mount IDs") << "" << false;
    QTest::newRow("mounted again by someone else, no unique mount IDs") << "remounted" << false;
}

void TestLeftMounts::leftMountGoesOnTheNextStart()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, uniqueIds);
    if (uniqueIds && !kernelGivesUniqueMountIds())
        QSKIP("this kernel gives no unique mount IDs (Linux 6.8 and later do)");
    HostDriveTable::Sources sources;
    const auto loop = stick("KILLED", sources);
    QVERIFY(loop);
    sources.uniqueMountIds = uniqueIds;
    QVERIFY(killedWhileMounted(sources, loop->device));
    const dev_t device = deviceNumber(loop->device);
    const QStringList left = mountsOf(device);
    QCOMPARE(left.size(), 1);
    const QList<int> leftIds = mountIdsOf(device);
    // Completed before the run went on.
    const auto record = theRecordIn(sources.mountRecords);
    QVERIFY(record);
    QCOMPARE(record->state, MountState::Mounted);
    QCOMPARE(record->mountId, leftIds[0]);
    QCOMPARE(QString::fromStdString(record->mountPoint), left[0]);
    QCOMPARE(record->uniqueId != 0, uniqueIds);

    UniqueFd inUse;
    if (meanwhile == "open") {
        inUse.reset(::open(QFile::encodeName(left[0] + "/DIARY.TXT").constData(), O_RDONLY));
        QVERIFY(inUse);
    } else if (meanwhile == "remounted") {
        QCOMPARE(UdisksDaemons::filesystem(loop->object, "Unmount").type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(UdisksDaemons::filesystem(loop->object, "Mount").type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(mountsOf(device), left);
        // The kernel gives the lowest free number: the old one, as testers saw.
        if (mountIdsOf(device) != leftIds)
            qInfo("the new mount did not get the old mount's number");
    }
    const QList<int> before = mountIdsOf(device);

    HostDriveTable next(sources);
    const auto tidied = next.unmountLeftBehind();
    QVERIFY(UdisksDaemons::waitFor([&] { return ready(tidied); }, 120));
    const LeftMounts result = tidied.get();
    if (meanwhile.isEmpty() && uniqueIds) {
        QCOMPARE(result.unmounted, 1);
        QVERIFY(mountsOf(device).isEmpty());
    } else {
        // Someone's now, or not provably ours: it stays as it is.
        const int counted = meanwhile == "open" ? result.inUse
                            : !uniqueIds        ? result.unproven
                                                : result.stale;
        QCOMPARE(counted, 1);
        QCOMPARE(result.unmounted, 0);
        QCOMPARE(mountIdsOf(device), before);
    }
    QCOMPARE(namesIn(sources.mountRecords), QStringList());
}

void TestLeftMounts::killedAfterTheMountAppears_data()
{
    QTest::addColumn<int>("delay"); // ms from the mount's appearing to the kill
    for (const int ms : {0, 5, 20, 100})
        QTest::addRow("%d ms", ms) << ms;
}

void TestLeftMounts::killedAfterTheMountAppears()
{
    QFETCH(int, delay);
    if (!kernelGivesUniqueMountIds())
        QSKIP("this kernel gives no unique mount IDs (Linux 6.8 and later do)");
    HostDriveTable::Sources sources;
    const auto loop = stick("KILLEDAT", sources);
    QVERIFY(loop);
    const dev_t device = deviceNumber(loop->device);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                childArguments(sources, loop->device, "wait"));
    QVERIFY(child.waitForStarted());
    const bool appeared = mountAppears(device, child);
    sleepFor(std::chrono::milliseconds(delay));
    child.kill();
    QVERIFY(child.waitForFinished(30000));
    QVERIFY(appeared);
    const QList<int> leftIds = mountIdsOf(device);
    QCOMPARE(leftIds.size(), 1);

    // Recorded before the mount was asked for: a record is there whenever
    // the kill came, and one with numbers names the mount left.
    const auto record = theRecordIn(sources.mountRecords);
    QVERIFY2(record, qPrintable(namesIn(sources.mountRecords).join(' ')));
    const char *const states[] = {"pending", "sighted", "mounted"};
    qInfo("killed %d ms after the mount appeared: its record %s", delay,
          states[int(record->state)]);
    if (record->state != MountState::Pending) {
        QCOMPARE(record->mountId, leftIds[0]);
        QCOMPARE(QString::fromStdString(record->mountPoint), mountsOf(device).value(0));
    }

    // Which state the kill finds depends on when udisks2 answered; the rule
    // for each is pinned here, and tst_record_while_mounting pins which state
    // the record is in before and after the answer (sighted until then, even
    // of a mount someone else made at that moment).
    HostDriveTable next(sources);
    const auto tidied = next.unmountLeftBehind();
    QVERIFY(UdisksDaemons::waitFor([&] { return ready(tidied); }, 120));
    const LeftMounts result = tidied.get();
    if (record->state == MountState::Mounted) {
        QCOMPARE(result.unmounted, 1);
        QVERIFY(mountsOf(device).isEmpty());
    } else {
        // Nothing proves which mount was the program's: left.
        QCOMPARE(result.unproven, 1);
        QCOMPARE(result.unmounted, 0);
        QCOMPARE(mountIdsOf(device), leftIds);
    }
    QCOMPARE(namesIn(sources.mountRecords), QStringList());
}

void TestLeftMounts::firstCleanAfterTheStartMountsAfresh()
{
    HostDriveTable::Sources sources;
    const auto loop = stick("RESTART", sources);
    QVERIFY(loop);
    QVERIFY(killedWhileMounted(sources, loop->device));
    const dev_t device = deviceNumber(loop->device);
    QCOMPARE(mountsOf(device).size(), 1);

    // A Clean at once, while the start undoes the old mount: the run mounts
    // the stick itself, and leaves it unmounted.
    QStringList mountedDuringRun;
    auto hook = std::make_shared<testing::StepHook>(
        [&](std::uint64_t, std::string_view) { mountedDuringRun = mountsOf(device); });
    auto table = std::make_unique<HostDriveTable>(sources);
    const auto tidied = table->unmountLeftBehind();
    RealService service(std::move(table), hook);
    const auto letter = letterOf(service.Drives(), loop->device);
    QVERIFY(letter);
    QCOMPARE(testing::cleanDrive(service, *letter), 0);
    QVERIFY(ready(tidied));
    QCOMPARE(tidied.get().unmounted, 1);
    QCOMPARE(mountedDuringRun.size(), 1);
    QVERIFY(mountsOf(device).isEmpty());
    QCOMPARE(namesIn(sources.mountRecords), QStringList());
}

int main(int argc, char **argv)
{
    if (argc == 7 && std::strcmp(argv[1], MountForUse) == 0)
        return mountForUse(argc, argv);
    QApplication app(argc, argv);
    TestLeftMounts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_left_mounts.moc"
