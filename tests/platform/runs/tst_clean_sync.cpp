// SPDX-License-Identifier: GPL-3.0-or-later
// A Clean of an ext4 stick on a loop device: what it removed is on the image
// once the run returns, and a drive that cannot take it fails the run.

#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/real_service.h"

#include "tests/support/clean_run.h"
#include "tests/support/privilege.h"
#include "tests/support/scratch_drives.h"
#include "tests/support/tree.h"

#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// A program's standard output, or no value when it does not exit with 0.
std::optional<QByteArray> output(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

// The names in the root folder of an ext4 image, as the image file holds them
// now: read from the file, not through the mount, whose cache is ext4's own.
QStringList namesOnImage(const QString &image)
{
    const auto listed = output("debugfs", {"-R", "ls -p /", image});
    if (!listed)
        return {"(debugfs failed)"};
    QStringList names;
    // "/inode/mode/uid/gid/name/size/" per entry.
    for (const QByteArray &line : listed->split('\n')) {
        const QList<QByteArray> fields = line.split('/');
        if (fields.size() >= 6 && fields[5] != "." && fields[5] != "..")
            names << QString::fromUtf8(fields[5]);
    }
    names.sort();
    return names;
}

// Writes to a file in `dir` until its filesystem has no room left.
bool fillUp(const fs::path &dir)
{
    const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string chunk(64 * 1024, 'f');
    ssize_t n = 0;
    while ((n = ::write(fd, chunk.data(), chunk.size())) > 0) {
    }
    const bool full = n < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

// An ext4 image mounted through a loop device whose journal commits only when
// told to, so that only a sync puts a change on the image in a test's time.
class LoopStick
{
public:
    LoopStick(const QString &image, const fs::path &at, const QStringList &extended) : m_at(at)
    {
        QStringList mkfs{"-q", "-F", "-t", "ext4", "-d", QString::fromStdString(content())};
        if (!extended.isEmpty())
            mkfs << "-E" << extended.join(',');
        m_ok = output("mke2fs", mkfs << image << "8M") &&
               output("mount", {"-o", "loop,commit=600", image, QString::fromStdString(at)});
    }
    ~LoopStick()
    {
        if (m_ok)
            ::umount2(m_at.c_str(), MNT_DETACH);
    }
    LoopStick(const LoopStick &) = delete;
    LoopStick &operator=(const LoopStick &) = delete;

    bool ok() const { return m_ok; }

private:
    // What the stick holds before the Clean, put on the image as it is made.
    fs::path content() const
    {
        const fs::path dir = m_content.path().toStdString();
        testing::writeFile(QString::fromStdString(dir / "DIARY.TXT"), "Dear diary");
        testing::writeFile(QString::fromStdString(dir / ".hidden"), "x");
        testing::writeFile(QString::fromStdString(dir / "PHOTOS/BEACH.JPG"),
                           QByteArray(64 * 1024, 'p'));
        return dir;
    }

    QTemporaryDir m_content;
    fs::path m_at;
    bool m_ok = false;
};

} // namespace

class TestCleanSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void removedEntriesAreOnTheImageWhenTheRunReturns();
    void aDriveThatCannotTakeTheSyncFailsTheRun();

private:
    bool m_canMount = false;
    std::unique_ptr<testing::ScratchDrives> m_scratch;
};

void TestCleanSync::initTestCase()
{
    m_canMount = testing::enterPrivateMountNamespace();
}

void TestCleanSync::init()
{
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    m_scratch = std::make_unique<testing::ScratchDrives>();
    QVERIFY(m_scratch->valid());
}

void TestCleanSync::cleanup()
{
    m_scratch.reset();
}

void TestCleanSync::removedEntriesAreOnTheImageWhenTheRunReturns()
{
    const QString image = QString::fromStdString(m_scratch->root() / "stick.img");
    const LoopStick stick(image, m_scratch->a(), {});
    QVERIFY2(stick.ok(), "could not make and mount an ext4 image on a loop device");
    QCOMPARE(namesOnImage(image), (QStringList{".hidden", "DIARY.TXT", "PHOTOS", "lost+found"}));

    RealService service(std::make_unique<SandboxDriveTable>(m_scratch->root()));
    QCOMPARE(testing::cleanDrive(service, 'A'), 0);
    QCOMPARE(service.LastFileOperationErrors(), std::string());
    // Pulled now, the stick would be empty.
    QCOMPARE(namesOnImage(image), QStringList{});
}

// The image lies on a tmpfs that is full, and its journal was never written:
// the unlinks succeed in memory, and the first write to the device fails.
void TestCleanSync::aDriveThatCannotTakeTheSyncFailsTheRun()
{
    const fs::path backing = m_scratch->root() / "backing";
    fs::create_directory(backing);
    const testing::ScopedMount tmpfs({}, backing, "16m");
    QVERIFY(tmpfs.ok());
    const LoopStick stick(QString::fromStdString(backing / "stick.img"), m_scratch->a(),
                          {"lazy_itable_init=0", "lazy_journal_init=1", "nodiscard"});
    QVERIFY2(stick.ok(), "could not make and mount an ext4 image on a loop device");
    QVERIFY(fillUp(backing));

    RealService service(std::make_unique<SandboxDriveTable>(m_scratch->root()));
    QCOMPARE(testing::cleanDrive(service, 'A'), int(ERROR_ACCESS_DENIED));
    QCOMPARE(QString::fromStdString(service.LastFileOperationErrors()),
             QStringLiteral("A: the drive reported a read or write error"));
    // Every entry went as far as the mount shows: what failed is the sync alone.
    QCOMPARE(testing::treeListing(QString::fromStdString(m_scratch->a())), QStringList{});
}

QTEST_MAIN(TestCleanSync)
#include "tst_clean_sync.moc"
