#include "platform/drives/host_drive_table.h"
#include "platform/drives/linux/mountinfo.h"
#include "platform/drives/linux/volume_superblock.h"
#include "platform/shell/real_service.h"
#include "platform/udisks/udisks_client.h"
#include "udisks_daemons.h"

#include "../support/run_hold.h"
#include "../support/tree.h"

#include <QApplication>
#include <QTest>

#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace platform;

namespace {

bool run(const QString &tool, const QStringList &args)
{
    const QString program =
        QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    if (program.isEmpty())
        return false;
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// An image file of 8 MB with a filesystem, the files of `content` on it
// where the tool can put them there.
bool makeImage(const QString &path, const QString &fsType, const QString &label,
               const QString &content = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(8 * 1024 * 1024))
        return false;
    f.close();
    if (fsType == "ext4") {
        QStringList args{"-q", "-F", "-t", "ext4", "-L", label};
        if (!content.isEmpty())
            args << "-d" << content;
        return run("mke2fs", args << path);
    }
    return run("mkfs.fat", {"-n", label, path});
}

dev_t deviceNumber(const QString &node)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(node).constData(), &st) == 0 ? st.st_rdev : 0;
}

// The mounts of a block device in this process's mount table.
QStringList mountsOf(dev_t device)
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = f.readAll();
    QStringList found;
    for (const MountEntry &m : parseMountInfo(text.toStdString()))
        if (m.device == device)
            found << QString::fromStdString(m.mountPoint);
    return found;
}

// The Clean's file operation on one drive.
int clean(Service &service, char letter)
{
    // The file list of SHFileOperation ends with an empty string, hence the two NULs: for 'E' the
    // buffer holds "E:\*.*" and both of them. The string has to outlive the call, because pFrom
    // points into it.
    const std::string from = std::string{letter} + ":\\*.*" + '\0' + '\0';
    SHFILEOPSTRUCTA op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.pTo = "\0";
    // Nobody is there to answer a confirmation prompt during a test.
    op.fFlags = FOF_NOCONFIRMATION;
    return service.SHFileOperationA(&op);
}

// Asks the table for each letter in turn and returns the first whose drive sits on the given
// device node, or nothing. The tests need this because the table, not the test, decides which
// letter an image gets.
std::optional<char> letterOf(const DriveTable &table, const QString &device)
{
    for (char c = 'A'; c <= 'Z'; ++c)
        if (const auto d = table.drive(c); d && QString::fromStdString(d->device) == device)
            return c;
    return std::nullopt;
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
    void cleanMountsCleansAndUnmounts();
    void refusedMountIsTheRunsFailure();
    void labelClearedThroughUdisks_data();
    void labelClearedThroughUdisks();

private:
    // Attaches a fresh image; the loop device stays attached until cleanup.
    std::optional<UdisksDaemons::Loop> attach(const QString &fsType, const QString &label,
                                              const QString &content = {});
    // A sysfs of the test's own that shows the loop device as a removable disk,
    // beside the machine's real mount table, device nodes and udev.
    HostDriveTable::Sources removableLoop(const UdisksDaemons::Loop &loop);

    std::unique_ptr<UdisksDaemons> m_daemons;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<UdisksDaemons::Loop> m_loops;
};

void TestUdisksDaemon::initTestCase()
{
    m_daemons = std::make_unique<UdisksDaemons>();
    // A skip in initTestCase skips every test of the class, so a machine that cannot run the
    // daemons reports a skip and not a row of failures.
    if (!m_daemons->whyNot().isEmpty())
        QSKIP(qPrintable(m_daemons->whyNot()));
}

void TestUdisksDaemon::cleanupTestCase()
{
    m_daemons.reset();
}

void TestUdisksDaemon::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestUdisksDaemon::cleanup()
{
    for (const auto &loop : m_loops) {
        UdisksDaemons::filesystem(loop.object, "Unmount");
        m_daemons->detach(loop);
    }
    m_loops.clear();
    m_dir.reset();
}

std::optional<UdisksDaemons::Loop>
TestUdisksDaemon::attach(const QString &fsType, const QString &label, const QString &content)
{
    const QString image = m_dir->filePath(label + ".img");
    if (!makeImage(image, fsType, label, content)) {
        qWarning("cannot make a %s image", qPrintable(fsType));
        return std::nullopt;
    }
    QString error;
    const auto loop = m_daemons->attach(image, error);
    if (!loop) {
        qWarning("LoopSetup: %s", qPrintable(error));
        return std::nullopt;
    }
    m_loops.push_back(*loop);
    // udev probes the new device; udisks2 then offers its filesystem.
    if (!UdisksDaemons::waitFor([&] { return UdisksDaemons::hasFilesystem(loop->object); }))
        qWarning("udisks2 found no filesystem on %s", qPrintable(loop->device));
    return loop;
}

HostDriveTable::Sources TestUdisksDaemon::removableLoop(const UdisksDaemons::Loop &loop)
{
    const dev_t device = deviceNumber(loop.device);
    const QString disk = m_dir->filePath("sysfs/block/" + QFileInfo(loop.device).fileName());
    testing::writeFile(disk + "/dev", QByteArray::number(major(device)) + ':' +
                                          QByteArray::number(minor(device)) + '\n');
    testing::writeFile(disk + "/removable", "1\n");
    testing::writeFile(disk + "/size", "16384\n");
    testing::writeFile(disk + "/diskseq", "7\n");
    HostDriveTable::Sources sources;
    sources.sysfs = m_dir->filePath("sysfs").toStdString();
    return sources;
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

    const auto loop = attach("ext4", "BRELVOXWATCH");
    QVERIFY(loop);
    QVERIFY(UdisksDaemons::waitFor([&] { return told > 0; }));

    // The machine may have more volumes than letters: the image is looked at
    // through a sysfs that shows only it, with the machine's udev and mounts.
    sources = removableLoop(*loop);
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
    QVERIFY(m_daemons->detach(*loop));
    m_loops.clear();
    QVERIFY(UdisksDaemons::waitFor([&] { return told > 0; }));
}

void TestUdisksDaemon::cleanMountsCleansAndUnmounts()
{
    const QString content = m_dir->filePath("content");
    testing::writeFile(content + "/DIARY.TXT", "Dear diary");
    testing::writeFile(content + "/PHOTOS/BEACH.JPG", QByteArray(4096, 'p'));
    const auto loop = attach("ext4", "CLEANME", content);
    QVERIFY(loop);
    const dev_t device = deviceNumber(loop->device);
    QVERIFY(mountsOf(device).isEmpty());

    QStringList mountedDuringRun;
    auto hook = std::make_shared<testing::StepHook>(
        [&](std::uint64_t, std::string_view) { mountedDuringRun = mountsOf(device); });
    RealService service(std::make_unique<HostDriveTable>(removableLoop(*loop)), hook);
    const auto letter = letterOf(service.Drives(), loop->device);
    QVERIFY(letter);
    QCOMPARE(service.GetDriveTypeA(std::string{char(*letter + 32), ':'}.c_str()),
             UINT(DRIVE_REMOVABLE));
    QCOMPARE(service.Drives().drive(*letter)->root, std::string());

    QCOMPARE(clean(service, *letter), 0);
    QCOMPARE(QString::fromStdString(service.LastFileOperationErrors()), QString());

    // Mounted for the run, where udisks2 mounts for the user, and left as it was found.
    QCOMPARE(mountedDuringRun.size(), 1);
    QVERIFY2(mountedDuringRun[0].startsWith("/media/"), qPrintable(mountedDuringRun[0]));
    QVERIFY(mountsOf(device).isEmpty());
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
    const auto loop = attach("vfat", "REFUSED");
    QVERIFY(loop);
    RealService service(std::make_unique<HostDriveTable>(removableLoop(*loop)));
    const auto letter = letterOf(service.Drives(), loop->device);
    QVERIFY(letter);

    const int result = clean(service, *letter);
    if (result == 0)
        QSKIP("this kernel mounts FAT: no refused mount to see");
    QCOMPARE(result, int(ERROR_PATH_NOT_FOUND));
    const QString details = QString::fromStdString(service.LastFileOperationErrors());
    QVERIFY2(details.startsWith(QString(*letter) + ": the drive is not mounted, and mounting it "
                                                   "failed: "),
             qPrintable(details));
    // udisks2's own words follow, and no second line blames a missing drive.
    QVERIFY2(details.contains(loop->device), qPrintable(details));
    QVERIFY2(!details.contains('\n'), qPrintable(details));
    QVERIFY(mountsOf(deviceNumber(loop->device)).isEmpty());
}

void TestUdisksDaemon::labelClearedThroughUdisks_data()
{
    QTest::addColumn<QString>("fsType");
    // A FAT image can be used even where the kernel cannot mount FAT, because clearing the label
    // needs no mount.
    QTest::newRow("FAT") << "vfat";
    QTest::newRow("ext4") << "ext4";
}

void TestUdisksDaemon::labelClearedThroughUdisks()
{
    QFETCH(QString, fsType);
    const auto loop = attach(fsType, "LABELLED");
    QVERIFY(loop);
    RealService service(std::make_unique<HostDriveTable>(removableLoop(*loop)));
    const auto letter = letterOf(service.Drives(), loop->device);
    QVERIFY(letter);
    QCOMPARE(service.Drives().drive(*letter)->label, std::string("LABELLED"));

    QCOMPARE(service.SetVolumeLabelA(std::string{*letter, ':', '\\'}.c_str(), ""), TRUE);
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

QTEST_MAIN(TestUdisksDaemon)
#include "tst_udisks_daemon.moc"
