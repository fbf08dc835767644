// SPDX-License-Identifier: GPL-3.0-or-later
// Runs on ext4 sticks on loop devices, whose journals commit only when told:
// what a run did is on the images once it returns, after a failure or a
// Cancel too, and a drive that cannot take the sync fails the run. A FUSE
// drive's device, named by its mount, is flushed too.

#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/real_service.h"

#include "tests/support/ext4_image.h"
#include "tests/support/file_operation_run.h"
#include "tests/support/privilege.h"
#include "tests/support/run_hold.h"
#include "tests/support/scratch_drives.h"
#include "tests/support/tree.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <memory>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

using namespace platform;
using testing::runOperation;
namespace fs = std::filesystem;

namespace {

constexpr WORD kQuiet = testing::kQuietTransferFlags;

// What drive A holds before each run.
const QStringList OnAAtFirst{".hidden", "DIARY.TXT", "PHOTOS/", "PHOTOS/BEACH.JPG", "lost+found/"};
const QByteArray Diary("Dear diary");

// A mounted filesystem as Ext4Image::tree lists an image: what the run left,
// to hold against what reached the image.
QStringList mountedTree(const fs::path &root)
{
    QStringList entries;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        const QString name = QString::fromStdString(fs::relative(e.path(), root).string());
        entries << (e.is_directory() ? name + '/' : name);
    }
    entries.sort();
    return entries;
}

// Drives A: and B: of a scratch folder, each an ext4 image on a loop device;
// the one named `full` lies on a tmpfs with no room left, so that the first
// block the sync writes there fails.
class Sticks
{
public:
    Sticks(const testing::ScratchDrives &scratch, char full = 0)
        : m_backing(scratch.root() / "backing"), m_tmpfs(makeBacking(full)),
          m_a(imageFile(scratch, 'A', full), content(), {}, extendedFor('A', full)),
          m_b(imageFile(scratch, 'B', full), {}, {}, extendedFor('B', full)),
          m_aMount(m_a, scratch.a()), m_bMount(m_b, scratch.b())
    {
        m_ok = (!full || m_tmpfs->ok()) && m_aMount.ok() && m_bMount.ok() &&
               (!full || testing::fillUp(m_backing));
    }

    bool ok() const { return m_ok; }
    const testing::Ext4Image &image(char letter) const { return letter == 'A' ? m_a : m_b; }

private:
    std::unique_ptr<testing::ScopedMount> makeBacking(char full)
    {
        if (!full)
            return nullptr;
        fs::create_directory(m_backing);
        return std::make_unique<testing::ScopedMount>(fs::path(), m_backing, "16m");
    }

    fs::path imageFile(const testing::ScratchDrives &scratch, char letter, char full) const
    {
        const std::string name = std::string{letter} + ".img";
        return letter == full ? m_backing / name : scratch.root() / name;
    }

    static QStringList extendedFor(char letter, char full)
    {
        return letter == full ? testing::Ext4Image::lateWrites() : QStringList();
    }

    fs::path content() const
    {
        const fs::path dir = m_content.path().toStdString();
        testing::writeFile(QString::fromStdString(dir / "DIARY.TXT"), Diary);
        testing::writeFile(QString::fromStdString(dir / ".hidden"), "x");
        testing::writeFile(QString::fromStdString(dir / "PHOTOS/BEACH.JPG"),
                           QByteArray(64 * 1024, 'p'));
        return dir;
    }

    QTemporaryDir m_content;
    fs::path m_backing;
    std::unique_ptr<testing::ScopedMount> m_tmpfs;
    testing::Ext4Image m_a;
    testing::Ext4Image m_b;
    testing::Ext4Mount m_aMount;
    testing::Ext4Mount m_bMount;
    bool m_ok = false;
};

} // namespace

class TestRunSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void workIsOnTheImagesWhenTheRunReturns_data();
    void workIsOnTheImagesWhenTheRunReturns();
    void cancelledCopyHasWhatItCopiedOnTheImage();
    void fuseDriveDeviceIsFlushed_data();
    void fuseDriveDeviceIsFlushed();
    void aDriveThatCannotTakeTheSyncFailsTheRun_data();
    void aDriveThatCannotTakeTheSyncFailsTheRun();

private:
    bool m_canMount = false;
    std::unique_ptr<testing::ScratchDrives> m_scratch;
};

void TestRunSync::initTestCase()
{
    m_canMount = testing::enterPrivateMountNamespace();
}

void TestRunSync::init()
{
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    m_scratch = std::make_unique<testing::ScratchDrives>();
    QVERIFY(m_scratch->valid());
}

void TestRunSync::cleanup()
{
    m_scratch.reset();
}

void TestRunSync::workIsOnTheImagesWhenTheRunReturns_data()
{
    QTest::addColumn<UINT>("func");
    QTest::addColumn<QByteArrayList>("from");
    QTest::addColumn<QByteArrayList>("to");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("onA");
    QTest::addColumn<QStringList>("onB");
    QTest::addColumn<QString>("diary"); // "B:/DIARY.TXT": where the diary is now; empty: gone

    const QStringList emptyB{"lost+found/"};
    const QStringList copied{"DIARY.TXT", "PHOTOS/", "PHOTOS/BEACH.JPG", "lost+found/"};
    QTest::newRow("Clean of A:") << FO_DELETE << QByteArrayList{"A:\\*.*"} << QByteArrayList{} << 0
                                 << QStringList{} << emptyB << QString();
    QTest::newRow("copy from A: to B:")
        << FO_COPY << QByteArrayList{"A:\\DIARY.TXT", "A:\\PHOTOS"} << QByteArrayList{"B:\\"} << 0
        << OnAAtFirst << copied << "B:/DIARY.TXT";
    QTest::newRow("copy with a source missing")
        << FO_COPY << QByteArrayList{"A:\\MISSING.TXT", "A:\\DIARY.TXT"} << QByteArrayList{"B:\\"}
        << int(ERROR_FILE_NOT_FOUND) << OnAAtFirst << QStringList{"DIARY.TXT", "lost+found/"}
        << "B:/DIARY.TXT";
    QTest::newRow("move from A: to B:")
        << FO_MOVE << QByteArrayList{"A:\\DIARY.TXT", "A:\\PHOTOS"} << QByteArrayList{"B:\\"} << 0
        << QStringList{".hidden", "lost+found/"} << copied << "B:/DIARY.TXT";
    QTest::newRow("move into a folder of A:")
        << FO_MOVE << QByteArrayList{"A:\\DIARY.TXT"} << QByteArrayList{"A:\\PHOTOS"} << 0
        << QStringList{".hidden", "PHOTOS/", "PHOTOS/BEACH.JPG", "PHOTOS/DIARY.TXT", "lost+found/"}
        << emptyB << "A:/PHOTOS/DIARY.TXT";
    QTest::newRow("rename on A:") << FO_RENAME << QByteArrayList{"A:\\DIARY.TXT"}
                                  << QByteArrayList{"NOTES.TXT"} << 0
                                  << QStringList{".hidden", "NOTES.TXT", "PHOTOS/",
                                                 "PHOTOS/BEACH.JPG", "lost+found/"}
                                  << emptyB << "A:/NOTES.TXT";
}

void TestRunSync::workIsOnTheImagesWhenTheRunReturns()
{
    QFETCH(UINT, func);
    QFETCH(QByteArrayList, from);
    QFETCH(QByteArrayList, to);
    QFETCH(int, result);
    QFETCH(QStringList, onA);
    QFETCH(QStringList, onB);
    QFETCH(QString, diary);
    const Sticks sticks(*m_scratch);
    QVERIFY2(sticks.ok(), "could not make and mount ext4 images on loop devices");
    QCOMPARE(sticks.image('A').tree(), OnAAtFirst);

    RealService service(std::make_unique<SandboxDriveTable>(m_scratch->root()));
    QCOMPARE(runOperation(service, {.func = func, .from = from, .to = to, .flags = kQuiet}).result,
             result);
    // Pulled now, the sticks would hold what the run did, data and all.
    QCOMPARE(sticks.image('A').tree(), onA);
    QCOMPARE(sticks.image('B').tree(), onB);
    if (!diary.isEmpty()) {
        const auto file = sticks.image(diary.at(0).toLatin1()).content(diary.mid(2));
        QCOMPARE(file.value_or("(not on the image)"), Diary);
    }
}

// Held after its first item, with its window up, until Cancel is pressed.
void TestRunSync::cancelledCopyHasWhatItCopiedOnTheImage()
{
    const Sticks sticks(*m_scratch);
    QVERIFY2(sticks.ok(), "could not make and mount ext4 images on loop devices");
    const auto hold = std::make_shared<testing::StepHold>();
    hold->holdAt(1);
    RealService service(std::make_unique<SandboxDriveTable>(m_scratch->root()), hold);
    const testing::CancelWhenHeld canceller(*hold);

    QCOMPARE(runOperation(service, {.func = FO_COPY,
                                    .from = {"A:\\DIARY.TXT", "A:\\PHOTOS"},
                                    .to = {"B:\\"},
                                    .flags = FOF_NOCONFIRMATION})
                 .result,
             int(ERROR_CANCELLED));
    QVERIFY2(canceller.pressed(), "the run was not held with its window up");
    const QStringList left = mountedTree(m_scratch->b());
    QVERIFY2(left.contains("DIARY.TXT"), qPrintable(left.join(' ')));
    QCOMPARE(sticks.image('B').tree(), left);
    QCOMPARE(sticks.image('B').content("/DIARY.TXT").value_or("(not on the image)"), Diary);
}

void TestRunSync::fuseDriveDeviceIsFlushed_data()
{
    QTest::addColumn<bool>("named"); // the mount's source names the device
    QTest::newRow("source names the device") << true;
    // As fusefat names its mounts: nothing proves the work is on a device,
    // and the drive's program is left to write it there; the run is done.
    QTest::newRow("source is a word") << false;
}

// A plain FUSE mount has no block device, so no syncfs reaches the cache of
// the device its program writes to (fuse2fs leaves there what it wrote until
// a file of it is synced). Here zero-ino-fs plays the program, its mount's
// source a loop device, and the test writes a block to that device for it,
// held open as the program holds it (its last close would flush it).
void TestRunSync::fuseDriveDeviceIsFlushed()
{
    QFETCH(bool, named);
    const testing::Ext4Image image(m_scratch->root() / "device.img");
    const testing::LoopDevice loop(image);
    QVERIFY2(loop.ok(), "could not attach an image to a loop device");
    const testing::UnflushedBlock block(image, loop);
    QVERIFY2(block.ok(), "could not leave a block in the loop device's cache");

    const QString source = named ? loop.node() : QStringLiteral("zerofs");
    QProcess fuse;
    fuse.start(BRELVOX_ZERO_INO_FS,
               {"-o", "fsname=" + source, QString::fromStdString(m_scratch->a())});
    QVERIFY2(fuse.waitForFinished(60000) && fuse.exitStatus() == QProcess::NormalExit &&
                 fuse.exitCode() == 0,
             "could not mount zero-ino-fs");
    const auto unmount = qScopeGuard([&] { ::umount2(m_scratch->a().c_str(), MNT_DETACH); });
    QVERIFY(::mkdir((m_scratch->a() / "PHOTOS").c_str(), 0755) == 0);

    RealService service(std::make_unique<SandboxDriveTable>(m_scratch->root()));
    QCOMPARE(runOperation(service, {.from = {"A:\\*.*"}, .flags = kQuiet}).result, 0);
    // Where nothing names the device, nothing shows it was left alone: a
    // sync(2) of another program may flush it any time.
    if (named)
        QVERIFY2(block.onImage(), "what the program wrote was left in the device's cache");
}

void TestRunSync::aDriveThatCannotTakeTheSyncFailsTheRun_data()
{
    QTest::addColumn<UINT>("func");
    QTest::addColumn<QByteArrayList>("from");
    QTest::addColumn<QByteArrayList>("to");
    QTest::addColumn<char>("full");
    QTest::addColumn<QString>("details");

    // The entries went as far as the mount shows: what failed is the sync alone.
    QTest::newRow("Clean of A:") << FO_DELETE << QByteArrayList{"A:\\*.*"} << QByteArrayList{}
                                 << 'A' << "A: the drive reported a read or write error";
    QTest::newRow("copy to B:") << FO_COPY << QByteArrayList{"A:\\DIARY.TXT", "A:\\PHOTOS"}
                                << QByteArrayList{"B:\\"} << 'B'
                                << "B: the drive reported a read or write error";
    QTest::newRow("rename on A:") << FO_RENAME << QByteArrayList{"A:\\DIARY.TXT"}
                                  << QByteArrayList{"NOTES.TXT"} << 'A'
                                  << "A: the drive reported a read or write error";
}

void TestRunSync::aDriveThatCannotTakeTheSyncFailsTheRun()
{
    QFETCH(UINT, func);
    QFETCH(QByteArrayList, from);
    QFETCH(QByteArrayList, to);
    QFETCH(char, full);
    QFETCH(QString, details);
    const Sticks sticks(*m_scratch, full);
    QVERIFY2(sticks.ok(), "could not make and mount ext4 images on loop devices");

    RealService service(std::make_unique<SandboxDriveTable>(m_scratch->root()));
    const QStringList before = mountedTree(m_scratch->root() / std::string{full});
    QCOMPARE(runOperation(service, {.func = func, .from = from, .to = to, .flags = kQuiet}).result,
             int(ERROR_ACCESS_DENIED));
    QCOMPARE(QString::fromStdString(service.LastFileOperationErrors()), details);
    QVERIFY(mountedTree(m_scratch->root() / std::string{full}) != before);
}

QTEST_MAIN(TestRunSync)
#include "tst_run_sync.moc"
