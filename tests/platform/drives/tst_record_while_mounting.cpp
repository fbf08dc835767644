// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/text_file.h"
#include "platform/drives/host_drive_table.h"
#include "platform/drives/mount_record.h"
#include "platform/drives/mount_record_folder.h"
#include "tests/support/ext4_image.h"
#include "tests/support/privilege.h"
#include "tests/support/removable_disk.h"
#include "tests/support/stand_in_server.h"
#include "tests/support/stick_images.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace platform;

namespace {

const QString FilesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");

// udisks2 that really mounts: at each of `points` in turn, telling the test
// after each, and answers with the last point, or refuses.
class MountingStandIn : public UdisksStandIn
{
public:
    QByteArray node;
    QStringList points;
    bool refuse = false;
    // On the stand-in's thread, after each mount and before the answer.
    std::function<void(const QString &point)> mounted;

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &bus) override
    {
        if (message.interface() != FilesystemInterface)
            return UdisksStandIn::handleMessage(message, bus);
        if (message.member() == QLatin1String("Mount")) {
            for (const QString &point : std::as_const(points)) {
                ::mount(node.constData(), QFile::encodeName(point).constData(), "ext4", 0, nullptr);
                mounted(point);
            }
            bus.send(refuse ? message.createErrorReply(errorName, errorMessage)
                            : message.createReply(points.last()));
        } else {
            ::umount2(QFile::encodeName(points.last()).constData(), 0);
            bus.send(message.createReply());
        }
        return true;
    }
};

// Waits, without serving events, until done() holds or 20 seconds are up.
template<class F> bool waitUntil(F done)
{
    const QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::usleep(500);
    }
    return true;
}

// The mount number the table gives the mount at `point`; 0: none there.
int mountIdAt(const QString &point)
{
    int id = 0;
    for (const MountEntry &m :
         parseMountInfo(readTextFile("/proc/self/mountinfo").value_or(std::string())))
        if (QString::fromStdString(m.mountPoint) == point)
            id = m.mountId;
    return id;
}

// The records in the folder, as they read now.
QList<std::optional<MountRecord>> recordsIn(const QString &folder)
{
    QList<std::optional<MountRecord>> records;
    for (const QString &name : QDir(folder).entryList({"mount-*"}, QDir::Files | QDir::System)) {
        const auto text = readTextFile((folder + '/' + name).toStdString());
        records << (text ? parseMountRecord(*text) : std::nullopt);
    }
    return records;
}

bool names(const std::optional<MountRecord> &record, MountState state, const QString &point)
{
    return record && record->state == state &&
           QString::fromStdString(record->mountPoint) == point &&
           record->mountId == mountIdAt(point) && record->uniqueId != 0;
}

// The records' files, copied to a folder of their own as they read now: what
// a kill at this moment would leave for the next start.
bool copyRecords(const QString &from, const QString &to)
{
    if (::mkdir(QFile::encodeName(to).constData(), 0700) != 0)
        return false;
    for (const QString &name : QDir(from).entryList({"mount-*"}, QDir::Files | QDir::System)) {
        const auto text = readTextFile((from + '/' + name).toStdString());
        if (!text)
            return false;
        testing::writeFile(to + '/' + name, QByteArray::fromStdString(*text));
    }
    return true;
}

} // namespace

// The record of a run's mount while udisks2 is still mounting it: written
// before udisks2 is asked, naming the mount the moment it is in the table
// (sighted: not yet proven the run's), and mounted, naming the right one,
// once udisks2 has answered. The test plays udisks2 on a
// bus of its own and mounts a real ext4 image itself, in a mount namespace of
// the process's own.
class TestRecordWhileMounting : public QObject
{
    Q_OBJECT

public:
    explicit TestRecordWhileMounting(bool privateMounts) : m_privateMounts(privateMounts) {}

private slots:
    void initTestCase();
    void recordNamesTheMountBeforeTheAnswer_data();
    void recordNamesTheMountBeforeTheAnswer();

private:
    bool m_privateMounts;
    std::unique_ptr<PrivateBus> m_bus;
    int m_round = 0;
};

void TestRecordWhileMounting::initTestCase()
{
    if (!m_privateMounts)
        QSKIP("needs root, for a mount namespace of its own, loop devices and mounts");
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY2(!m_bus->address().isEmpty(), "dbus-daemon did not start");
    // Before anything in the process uses the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus->address().toUtf8());
}

void TestRecordWhileMounting::recordNamesTheMountBeforeTheAnswer_data()
{
    QTest::addColumn<QStringList>("points"); // mounted in turn; udisks2 names the last
    QTest::addColumn<bool>("refused");
    QTest::newRow("mounted") << QStringList{"STICK"} << false;
    // The user mounted the stick elsewhere at the same moment, and the watch
    // saw that mount first.
    QTest::newRow("someone else's mount first") << QStringList{"THEIRS", "STICK"} << false;
    // What appeared was not made for the run.
    QTest::newRow("mounted, and udisks2 says it failed") << QStringList{"STICK"} << true;
}

void TestRecordWhileMounting::recordNamesTheMountBeforeTheAnswer()
{
    QFETCH(QStringList, points);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QString image = dir.filePath("stick.img");
    QVERIFY(sticks::makeImage(image, "ext4", "STICK"));
    const testing::LoopDevice loop(testing::Ext4Image::existing(image.toStdString()));
    QVERIFY2(!loop.node().isEmpty(), "no free loop device");
    QVERIFY(sticks::StickImages::writable(loop.node()));

    MountingStandIn standIn;
    standIn.blocks = {{"/org/freedesktop/UDisks2/block_devices/stick",
                       loop.node().toLocal8Bit(),
                       loop.node().toLocal8Bit(),
                       {},
                       true}};
    standIn.node = loop.node().toLocal8Bit();
    for (const QString &point : points) {
        standIn.points << dir.filePath(point);
        QVERIFY(QDir().mkpath(standIn.points.last()));
    }
    standIn.refuse = refused;
    const QString ours = standIn.points.last();
    const auto unmountAll = qScopeGuard([&] {
        for (const QString &point : std::as_const(standIn.points))
            ::umount2(QFile::encodeName(point).constData(), MNT_DETACH);
    });
    const QString records = dir.filePath("records");
    // udisks2 has not answered yet, and the record names the first mount
    // that appeared already, as sighted only.
    bool namedInTime = false;
    const QString killedThen = dir.filePath("killed then");
    bool copied = false;
    standIn.mounted = [&](const QString &point) {
        if (point != standIn.points.first())
            return;
        namedInTime = waitUntil([&] {
            const auto now = recordsIn(records);
            return now.size() == 1 && names(now[0], MountState::Sighted, point);
        });
        copied = copyRecords(records, killedThen);
    };
    const StandInServer server(standIn, *m_bus, QStringLiteral("udisks%1").arg(++m_round));
    QVERIFY(server.ok());

    // The loop device as a removable disk, beside the process's own mount table.
    HostDriveTable::Sources sources = testing::removableDisk(dir.path(), loop.node());
    sources.udev = [](dev_t) { return std::nullopt; };
    sources.mountRecords = records.toStdString();
    HostDriveTable table(sources);
    const auto letter = sticks::letterOf(table, loop.node());
    QVERIFY2(letter, "the loop device has no letter");

    std::string refusal;
    std::unique_ptr<DriveMount> mount = table.mountForUse(*letter, refusal);
    QVERIFY(namedInTime);

    // Killed before the answer, the run leaves a record the next start
    // proves nothing by: the mount it saw stays, whoever made it, and the
    // log says why.
    QVERIFY(copied);
    QVERIFY(mountIdAt(standIn.points.first()));
    QList<MountRecord> asked;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("stays mounted: an earlier run died after a mount "
                                            "appeared and before udisks2 said"));
    const LeftMounts left =
        unmountLeftBehind(MountRecordFolder(killedThen.toStdString()),
                          {MountLook{}, [](const MountRecord &) { return true; },
                           [&](const MountRecord &r) {
                               asked << r;
                               return UnmountAnswer::Done;
                           }});
    QCOMPARE(asked.size(), 0);
    QCOMPARE(left.unproven, 1);
    QCOMPARE(QDir(killedThen).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());

    if (refused) {
        QVERIFY(!mount);
        // Whoever mounted it keeps the mount, and no record names it.
        QVERIFY(mountIdAt(ours));
        QCOMPARE(recordsIn(records).size(), 0);
        return;
    }
    QVERIFY2(mount, refusal.c_str());
    // The mount udisks2 made, whatever else appeared meanwhile.
    const auto made = recordsIn(records);
    QCOMPARE(made.size(), 1);
    QVERIFY(names(made[0], MountState::Mounted, ours));
    mount.reset();
    QCOMPARE(mountIdAt(ours), 0);
    QCOMPARE(recordsIn(records).size(), 0);
}

int main(int argc, char **argv)
{
    // Before any thread: what the test mounts stays in the process, and goes
    // with it even when it fails midway.
    const bool privateMounts = ::geteuid() == 0 && testing::enterPrivateMountNamespace();
    QCoreApplication app(argc, argv);
    TestRecordWhileMounting test(privateMounts);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_record_while_mounting.moc"
