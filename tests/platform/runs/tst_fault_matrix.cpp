// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/run_progress.h"
#include "platform/drives/sandbox_drive_table.h"
#include "platform/fileops/delete_engine.h"
#include "platform/shell/service.h"
#include "platform/shell/shell_result.h"

#include "tests/support/birth_clock.h"
#include "tests/support/byte_tree.h"
#include "tests/support/file_operation_run.h"
#include "tests/support/privilege.h"
#include "tests/support/run_hold.h"
#include "tests/support/scratch_drives.h"
#include "tests/support/test_seed.h"
#include "tests/support/tree.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using testing::AsRoot;
using testing::byteListing;
using testing::kNobody;
using testing::leftFor;
using testing::runOperation;
using testing::TreeBuilder;
using testing::treeListing;
namespace fs = std::filesystem;

namespace {

int openFdCount()
{
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

// `levels` folder names joined, the path of a chain made by TreeBuilder::chain.
std::string chainPath(int levels, const std::string &name = "d")
{
    std::string p;
    for (int i = 0; i < levels; ++i)
        p += (p.empty() ? "" : "/") + name;
    return p;
}

} // namespace

// Faults a clean meets on a sandbox drive, run the way the shell's delete
// runs: what stays, what is reported, and that nothing outside the drive
// changes. Runs as nobody, taking root back only to mount.
class TestFaultMatrix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void driveGoneOrReplaced_data();
    void driveGoneOrReplaced();
    void writeProtected_data();
    void writeProtected();
    void permissionDeniedDeep_data();
    void permissionDeniedDeep();
    void oddNamesAndLongPaths_data();
    void oddNamesAndLongPaths();
    void millionEntriesInOneFolder();
    void linksLeadingOut_data();
    void linksLeadingOut();
    void folderSwappedInALoop_data();
    void folderSwappedInALoop();
    void folderSwappedAsItsLastItemGoes_data();
    void folderSwappedAsItsLastItemGoes();
    void nestedMounts_data();
    void nestedMounts();
    void filesOpenInAnotherProcess();
    void cancelAtRandomPoints();

private:
    std::string a() const { return m_root + "/A"; }
    std::string b() const { return m_root + "/B"; }
    std::string outside() const { return m_root + "/outside"; }
    void newTable() { m_drives = std::make_unique<SandboxDriveTable>(m_root); }
    // The table a test made, or one made now, at its run.
    const SandboxDriveTable &drives()
    {
        if (!m_drives)
            newTable();
        return *m_drives;
    }
    // Mounts for one test; all are undone in cleanup().
    bool mountTmpfs(const std::string &at, bool readOnly = false);
    bool bind(const std::string &from, const std::string &at, bool readOnly = false);
    bool unmount(const std::string &at);
    QByteArrayList listingAsRoot(const std::string &dir) const;
    void checkOutsideAndB();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_root;
    std::unique_ptr<SandboxDriveTable> m_drives;
    std::vector<std::string> m_mounts;
    QStringList m_outsideBefore;
    QStringList m_bBefore;
    bool m_canMount = false;
};

void TestFaultMatrix::initTestCase()
{
    // main() made the namespace and dropped root; a process that never had
    // root runs the permission cases and skips the mount cases.
    {
        AsRoot root;
        m_canMount = root.ok();
    }
    if (::geteuid() == 0)
        qWarning("running as root: the permission cases are skipped");
}

void TestFaultMatrix::init()
{
    // tmpfs builds and removes big trees fastest; the engine does not care.
    m_dir = std::make_unique<QTemporaryDir>(QFileInfo::exists("/dev/shm")
                                                ? QStringLiteral("/dev/shm/brelvox-faults-XXXXXX")
                                                : QString());
    QVERIFY(m_dir->isValid());
    m_root = m_dir->path().toStdString();
    QVERIFY(::chmod(m_root.c_str(), 0755) == 0);
    QVERIFY(TreeBuilder(m_root)
                .dir("A")
                .file("B/keep/b.txt", "other drive")
                .file("outside/secret.txt", "secret")
                .file("outside/sub/deeper/file", "deep secret")
                .file("outside/.dot", "dot")
                .dir("outside/empty")
                .link("outside/rel", "sub")
                .ok());
    m_outsideBefore = treeListing(QString::fromStdString(outside()));
    m_bBefore = treeListing(QString::fromStdString(b()));
}

void TestFaultMatrix::cleanup()
{
    AsRoot root;
    for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
        ::umount2(it->c_str(), MNT_DETACH);
    m_mounts.clear();
    m_drives.reset();
    // Permission cases leave locked folders behind.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(m_root, ec); it != fs::end(it);
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            ::chmod(it->path().c_str(), 0755);
    }
    m_dir.reset();
}

bool TestFaultMatrix::mountTmpfs(const std::string &at, bool readOnly)
{
    AsRoot root;
    const std::string options =
        "size=64m,mode=0755,uid=" + std::to_string(kNobody) + ",gid=" + std::to_string(kNobody);
    if (!root.ok() || ::mount("brelvox-test", at.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0,
                              options.c_str()) != 0)
        return false;
    m_mounts.push_back(at);
    return true;
}

bool TestFaultMatrix::bind(const std::string &from, const std::string &at, bool readOnly)
{
    AsRoot root;
    if (!root.ok() || ::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    m_mounts.push_back(at);
    // A bind mount takes its read-only flag in a second step.
    return !readOnly ||
           ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

bool TestFaultMatrix::unmount(const std::string &at)
{
    AsRoot root;
    if (!root.ok() || ::umount2(at.c_str(), 0) != 0)
        return false;
    m_mounts.erase(std::find(m_mounts.begin(), m_mounts.end(), at));
    return true;
}

QByteArrayList TestFaultMatrix::listingAsRoot(const std::string &dir) const
{
    // Nobody cannot read a locked folder; root sees what is really there.
    AsRoot root;
    return byteListing(dir);
}

void TestFaultMatrix::checkOutsideAndB()
{
    QCOMPARE(treeListing(QString::fromStdString(outside())), m_outsideBefore);
    QCOMPARE(treeListing(QString::fromStdString(b())), m_bBefore);
}

// ---------------------------------------------------------------------------

enum class DriveFault {
    FolderDeleted,
    FolderMovedAway,
    FolderBecameLinkOut,
    FolderBecameBindOfOutside,
    MountGone,
    DeviceReplaced,
    OtherFilesystemOnTop,
};

void TestFaultMatrix::driveGoneOrReplaced_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("mounts");
    QTest::newRow("folder deleted") << int(DriveFault::FolderDeleted) << false;
    QTest::newRow("folder moved out of the sandbox") << int(DriveFault::FolderMovedAway) << false;
    QTest::newRow("folder replaced by a link out") << int(DriveFault::FolderBecameLinkOut) << false;
    QTest::newRow("folder replaced by a bind mount of a folder outside")
        << int(DriveFault::FolderBecameBindOfOutside) << true;
    QTest::newRow("mount gone, the empty mount point left") << int(DriveFault::MountGone) << true;
    QTest::newRow("device replaced by another at the same place")
        << int(DriveFault::DeviceReplaced) << true;
    QTest::newRow("another filesystem mounted over the drive")
        << int(DriveFault::OtherFilesystemOnTop) << true;
}

// A letter keeps the drive it was given; whatever now sits at its folder is
// not cleaned, and the other drive of the same run still is.
void TestFaultMatrix::driveGoneOrReplaced()
{
    QFETCH(int, fault);
    QFETCH(bool, mounts);
    if (mounts && !m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    const auto how = DriveFault(fault);
    const std::string content = "A/DIARY.TXT";

    if (how == DriveFault::MountGone || how == DriveFault::DeviceReplaced) {
        // What lies under a mount point belongs to whoever made it.
        QVERIFY(TreeBuilder(m_root).file("A/under/not-the-drive.txt", "under").ok());
        QVERIFY(mountTmpfs(a()));
    }
    QVERIFY(TreeBuilder(m_root).file(content, "diary").file("A/PHOTOS/1.JPG", "jpg").ok());
    newTable();
    if (how == DriveFault::DeviceReplaced)
        QVERIFY(testing::waitUntilBornLaterThan(a())); // the new device is born later

    switch (how) {
    case DriveFault::FolderDeleted:
        fs::remove_all(a());
        break;
    case DriveFault::FolderMovedAway:
        fs::rename(a(), outside() + "/A-was-here");
        break;
    case DriveFault::FolderBecameLinkOut:
        fs::rename(a(), m_root + "/A.old");
        fs::create_symlink(outside(), a());
        break;
    case DriveFault::FolderBecameBindOfOutside:
        QVERIFY(bind(outside(), a()));
        break;
    case DriveFault::MountGone:
        QVERIFY(unmount(a()));
        break;
    case DriveFault::DeviceReplaced:
        QVERIFY(unmount(a()));
        QVERIFY(mountTmpfs(a()));
        QVERIFY(TreeBuilder(a()).file("STRANGER.TXT", "another stick").ok());
        break;
    case DriveFault::OtherFilesystemOnTop:
        QVERIFY(mountTmpfs(a()));
        QVERIFY(TreeBuilder(a()).file("ON-TOP.TXT", "on top").ok());
        break;
    }
    m_outsideBefore = treeListing(QString::fromStdString(outside()));
    const QByteArrayList atTheLetter = byteListing(a());
    const QByteArrayList moved = byteListing(m_root + "/A.old");

    const auto ran = runOperation(drives(), {.from = {"A:\\*.*", "B:\\*.*"}});
    QCOMPARE(ran.result, ERROR_PATH_NOT_FOUND);
    QCOMPARE(byteListing(a()), atTheLetter);
    QCOMPARE(byteListing(m_root + "/A.old"), moved);
    QCOMPARE(treeListing(QString::fromStdString(outside())), m_outsideBefore);
    QCOMPARE(byteListing(b()), QByteArrayList{}); // the drive that is still there is cleaned
    QCOMPARE(ran.aborted, FALSE);
}

// ---------------------------------------------------------------------------

void TestFaultMatrix::writeProtected_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("read-only folder tree") << "folders";
    QTest::newRow("read-only medium") << "mount";
    QTest::newRow("drive made read-only after it was listed") << "bind";
}

void TestFaultMatrix::writeProtected()
{
    QFETCH(QString, how);
    if (how != "folders" && !m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    if (how == "folders" && ::geteuid() == 0)
        QSKIP("permissions do not hold for root");

    if (how == "mount")
        QVERIFY(mountTmpfs(a()));
    QVERIFY(TreeBuilder(a())
                .file("f.txt")
                .file("d/e/deep.bin", QByteArray(5000, 'x'))
                .dir("empty")
                .link("out", outside())
                .ok());
    if (how == "folders") {
        for (const char *folder : {"d/e", "d", "empty", ""})
            QVERIFY(TreeBuilder(a()).chmod(folder, 0555).ok());
    } else if (how == "mount") {
        AsRoot root;
        QVERIFY(::mount(nullptr, a().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
    }
    newTable();
    if (how == "bind")
        QVERIFY(bind(a(), a(), true));
    const QByteArrayList before = listingAsRoot(a());

    const auto ran = runOperation(drives(), {.from = {"A:\\*.*"}});
    QCOMPARE(ran.result, ERROR_ACCESS_DENIED);
    QCOMPARE(listingAsRoot(a()), before);
    checkOutsideAndB();
    QCOMPARE(ran.aborted, FALSE);
}

// ---------------------------------------------------------------------------

void TestFaultMatrix::permissionDeniedDeep_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("mode");

    QTest::newRow("read-only folder three levels down") << 3 << 0555;
    // Deeper than the folders whose streams stay open: the walk reads the
    // ones above again and must not walk into the locked one a second time.
    QTest::newRow("read-only folder forty levels down") << 40 << 0555;
    QTest::newRow("unreadable folder deep down") << 25 << 0300;
    QTest::newRow("unsearchable folder deep down") << 25 << 0600;
}

// Only the locked folder, what it holds and the folders on the way to it stay.
void TestFaultMatrix::permissionDeniedDeep()
{
    QFETCH(int, depth);
    QFETCH(int, mode);
    if (::geteuid() == 0)
        QSKIP("permissions do not hold for root");

    const std::string way = chainPath(depth);
    const std::string locked = way + "/locked";
    TreeBuilder tree(a());
    tree.chain("", depth, "d").file("top.txt").dir("a-first/x").dir("z-last/x");
    for (int level = 0; level < depth; level += 7)
        tree.file(chainPath(level + 1) + "/side/g").dir(chainPath(level + 1) + "/zz/y");
    tree.file(locked + "/keep.txt", "keep").file(locked + "/sub/keep2.txt", "keep2");
    tree.chmod(locked + "/sub", 0555).chmod(locked, static_cast<unsigned>(mode));
    QVERIFY(tree.ok());
    const QByteArrayList before = listingAsRoot(a());
    const QByteArrayList expected = leftFor(before, {QByteArray::fromStdString(locked)}, true);
    QVERIFY(expected.size() > depth);

    QCOMPARE(runOperation(drives(), {.from = {"A:\\*.*"}}).result, ERROR_ACCESS_DENIED);
    QCOMPARE(listingAsRoot(a()), expected);
    checkOutsideAndB();
}

// ---------------------------------------------------------------------------

void TestFaultMatrix::oddNamesAndLongPaths_data()
{
    QTest::addColumn<QByteArrayList>("files"); // a name ending in '/' is a folder

    QByteArray every;
    for (int c = 1; c < 256; ++c) {
        if (c != '/')
            every += char(c);
    }
    QByteArray rotated = every.mid(1) + every.left(1);
    QTest::newRow("one name holding every byte but the slash")
        << QByteArrayList{every, rotated + "/", rotated + "/" + every};

    QByteArrayList single;
    for (int c = 1; c < 256; ++c) {
        if (c != '/' && c != '.')
            single << QByteArray(1, char(c));
    }
    single << "..."
           << ".\x01"
           << "..\xff";
    QTest::newRow("every byte alone as a name") << single;

    QTest::newRow("names that are not UTF-8")
        << QByteArrayList{"\xff\xfe",     "\xc3\x28/", "\xc3\x28/\xe2\x82",
                          "\xed\xa0\x80", "\xc0\xaf",  "\xf8\x88\x80\x80\x80",
                          "caf\xe9.txt",  "\x80"};

    const QByteArray longFolder(255, 'd'), longFile(255, 'f'), longHigh(255, '\xff');
    QTest::newRow("names of 255 bytes") << QByteArrayList{
        longFolder + "/", longFolder + "/" + longFile, longHigh, QByteArray(251, 'e') + ".TXT"};

    QTest::newRow("names that look like patterns and paths")
        << QByteArrayList{"*.*", "*",  "?", "a\\b",  "C:\\", "C:",     " ",
                          "-rf", "\n", "~", "$HOME", "`x`",  "\\*.*/", "\\*.*/*"};
}

void TestFaultMatrix::oddNamesAndLongPaths()
{
    QFETCH(QByteArrayList, files);
    TreeBuilder tree(a());
    for (const QByteArray &f : files) {
        if (f.endsWith('/'))
            tree.dir(f.toStdString());
        else
            tree.file(f.toStdString(), f);
    }
    // Beside them, paths far longer than PATH_MAX.
    tree.chain("long", 20, std::string(250, 'p')).chain("odd", 17, std::string(255, '\xfe'));
    QVERIFY(tree.ok());
    const QByteArrayList before = byteListing(a());
    QVERIFY(before.size() >= files.size() + 40);

    QCOMPARE(runOperation(drives(), {.from = {"A:\\*.*"}}).result, 0);
    QCOMPARE(byteListing(a()), QByteArrayList{});
    QVERIFY(fs::is_directory(a()));
    checkOutsideAndB();
}

// ---------------------------------------------------------------------------

// A million entries in the drive's root, each matched by the pattern. They are
// hard links to one file: a million directory entries at a fraction of the
// memory and time of a million files.
void TestFaultMatrix::millionEntriesInOneFolder()
{
    constexpr int kEntries = 1000000;
    QElapsedTimer clock;
    clock.start();
    {
        UniqueFd dir(::open(a().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(dir.valid());
        UniqueFd first(::openat(dir.get(), "0000000", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        QVERIFY(first.valid());
        char name[16];
        for (int i = 1; i < kEntries; ++i) {
            std::snprintf(name, sizeof name, "%07d", i);
            if (::linkat(dir.get(), "0000000", dir.get(), name, 0) != 0)
                QFAIL(qPrintable(QString("link %1: %2").arg(i).arg(qt_error_string(errno))));
        }
    }
    const qint64 made = clock.restart();
    const int fdsBefore = openFdCount();

    QCOMPARE(runOperation(drives(), {.from = {"A:\\*.*"}}).result, 0);
    const qint64 deleted = clock.elapsed();
    qInfo("1,000,000 entries: made in %lld ms, cleaned in %lld ms", made, deleted);
    QCOMPARE(byteListing(a(), false), QByteArrayList{});
    QCOMPARE(openFdCount(), fdsBefore);
    checkOutsideAndB();
}

// ---------------------------------------------------------------------------

void TestFaultMatrix::linksLeadingOut_data()
{
    QTest::addColumn<QStringList>("links"); // "path -> target", $OUT and $A replaced
    QTest::addColumn<bool>("hardLink");     // and a hard link to a file outside

    QTest::newRow("relative link climbing out")
        << QStringList{"d/up -> ../../outside", "d/fl -> ../../outside/secret.txt"} << false;
    QTest::newRow("link to the filesystem's root") << QStringList{"slash -> /"} << false;
    QTest::newRow("links in a loop")
        << QStringList{"l1 -> l2", "l2 -> l1", "self -> self"} << false;
    QTest::newRow("links to the drive's root and up, past the open streams")
        << QStringList{"$DEEP/root -> $A", "$DEEP/up -> ..", "$DEEP/upup -> ../../../../.."}
        << false;
    QTest::newRow("links out, past the open streams")
        << QStringList{"$DEEP/out -> $OUT", "$DEEP/secret -> $OUT/secret.txt",
                       "$DEEP/gone -> $OUT/missing"}
        << false;
    QTest::newRow("hard link to a file outside") << QStringList{} << true;
}

void TestFaultMatrix::linksLeadingOut()
{
    QFETCH(QStringList, links);
    QFETCH(bool, hardLink);
    const QString deep = QString::fromStdString(chainPath(30));
    TreeBuilder tree(a());
    tree.chain("", 30, "d");
    for (QString l : links) {
        l.replace("$DEEP", deep)
            .replace("$OUT", QString::fromStdString(outside()))
            .replace("$A", QString::fromStdString(a()));
        tree.link(l.section(" -> ", 0, 0).toStdString(), l.section(" -> ", 1).toStdString());
    }
    QVERIFY(tree.ok());
    if (hardLink)
        QCOMPARE(::link((outside() + "/secret.txt").c_str(), (a() + "/hard.txt").c_str()), 0);

    QCOMPARE(runOperation(drives(), {.from = {"A:\\*.*"}}).result, 0);
    QCOMPARE(byteListing(a()), QByteArrayList{});
    checkOutsideAndB();
}

// ---------------------------------------------------------------------------

void TestFaultMatrix::folderSwappedInALoop_data()
{
    QTest::addColumn<int>("depth"); // of the swapped folder below the drive's root
    QTest::addColumn<bool>("exchange");

    for (const int depth : {1, 3, 24}) {
        QTest::addRow("depth %d, renamed away and a link put in its place", depth)
            << depth << false;
        QTest::addRow("depth %d, exchanged with a link in one step", depth) << depth << true;
    }
}

// A thread swaps a folder of the drive for a link to a folder outside, again
// and again, while the engine deletes; the folder outside stays untouched.
void TestFaultMatrix::folderSwappedInALoop()
{
    QFETCH(int, depth);
    QFETCH(bool, exchange);
    constexpr int kRounds = 25;
    newTable();

    const std::string parent = a() + "/" + chainPath(depth - 1, "p");
    const std::string swapped = parent + "/sw";
    const std::string link = parent + "/link";
    int swaps = 0;
    for (int round = 0; round < kRounds; ++round) {
        TreeBuilder tree(a());
        tree.chain(chainPath(depth - 1, "p") + "/sw", 30, "d").chain("bulk", 3, "b");
        for (int i = 0; i < 300; ++i)
            tree.file("files/" + std::to_string(i));
        QVERIFY(tree.ok());
        if (exchange)
            fs::create_symlink(outside(), link);

        std::atomic<bool> stop = false, underWay = false;
        std::atomic<int> done = 0;
        const auto letTheRunStart = [&] {
            underWay = true;
            underWay.notify_one();
        };
        std::thread racer([&] {
            const auto atTheEnd = qScopeGuard(letTheRunStart); // even with no swap made
            // Bounded, so that the engine always catches up with what the racer makes.
            for (int i = 0; !stop && i < 2000; ++i) {
                if (done > 0 && !underWay)
                    letTheRunStart();
                if (exchange) {
                    if (::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, link.c_str(),
                                    RENAME_EXCHANGE) == 0) {
                        ++done;
                    } else if (errno == ENOENT) { // the engine took one of the two: put it back
                        ::mkdir(swapped.c_str(), 0755);
                        ::symlink(outside().c_str(), link.c_str());
                    }
                    continue;
                }
                // Away with the folder, a link out in its place, then a folder again.
                if (::rename(swapped.c_str(), (parent + "/away" + std::to_string(i)).c_str()) !=
                    0) {
                    ::mkdir(swapped.c_str(), 0755);
                    continue;
                }
                if (::symlink(outside().c_str(), swapped.c_str()) == 0)
                    ++done;
                std::this_thread::yield();
                ::unlink(swapped.c_str());
                if (::mkdir(swapped.c_str(), 0755) == 0)
                    ::close(::open((swapped + "/f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            }
        });
        underWay.wait(false); // the run starts once the racer has made its first swap
        const int result = runOperation(drives(), {.from = {"A:\\*.*"}}).result;
        stop = true;
        racer.join();
        swaps += done;

        QVERIFY2(result == 0 || result == ERROR_ACCESS_DENIED, qPrintable(QString::number(result)));
        QCOMPARE(treeListing(QString::fromStdString(outside())), m_outsideBefore);
        QVERIFY(fs::is_directory(a()));
        fs::remove_all(a());
        fs::create_directory(a());
        newTable();
    }
    qInfo("%d swaps over %d rounds", swaps, kRounds);
    QVERIFY(swaps > 0);
    checkOutsideAndB();
}

void TestFaultMatrix::folderSwappedAsItsLastItemGoes_data()
{
    QTest::addColumn<QByteArray>("where"); // the swapped folder, below the drive's root
    QTest::addColumn<bool>("toLink");
    for (const char *where : {"sw", "top/mid/sw"}) {
        QTest::addRow("%s for a link out", where) << QByteArray(where) << true;
        QTest::addRow("%s for another folder", where) << QByteArray(where) << false;
    }
}

// Emptied, and swapped the moment before it is removed: the folder in its
// place is not removed, and the run says something stayed.
void TestFaultMatrix::folderSwappedAsItsLastItemGoes()
{
    QFETCH(QByteArray, where);
    QFETCH(bool, toLink);
    const std::string swapped = a() + "/" + where.toStdString();
    QVERIFY(TreeBuilder(a()).file(where.toStdString() + "/leaf").ok());
    QVERIFY(TreeBuilder(m_root).file("other/victim", "victim").ok());
    newTable();
    UniqueFd rootFd = m_drives->openRoot('A');
    QVERIFY(rootFd.valid());
    const auto root = identityOf(rootFd.get());
    QVERIFY(root);

    // The leaf is the first item removed: the swap comes right after it.
    testing::StepHook swap([&](std::uint64_t done, std::string_view) {
        if (done != 1)
            return;
        fs::rename(swapped, m_root + "/moved");
        if (toLink)
            fs::create_symlink(outside(), swapped);
        else
            fs::rename(m_root + "/other", swapped);
    });
    RunProgress run(swap);
    DeleteEngine engine(*root, false, nullptr, &run);
    const std::string first = where.split('/').first().toStdString();
    const FileError error = engine.removeMatch(rootFd.get(), first.c_str(), true, first);
    QVERIFY(error);
    QCOMPARE(shellResult(error), ERROR_ACCESS_DENIED);
    const RunProgress::Snapshot done = run.snapshot();
    QCOMPARE(done.done, 1u);
    QCOMPARE(done.item.path, where.toStdString() + "/leaf");
    if (toLink)
        QVERIFY(fs::is_symlink(swapped));
    else
        QCOMPARE(
            byteListing(swapped),
            QByteArrayList{"victim = " +
                           QCryptographicHash::hash("victim", QCryptographicHash::Sha256).toHex()});
    checkOutsideAndB();
}

// ---------------------------------------------------------------------------

void TestFaultMatrix::nestedMounts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("the drive's root bound inside itself") << "self";
    QTest::newRow("a file outside bound over a file") << "file";
    QTest::newRow("a folder outside bound past the open streams") << "deep";
    QTest::newRow("a read-only filesystem inside") << "readonly";
}

// Another mount inside the drive is neither entered nor removed; everything
// else goes, and the run reports that something stayed.
void TestFaultMatrix::nestedMounts()
{
    QFETCH(QString, kind);
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");

    TreeBuilder tree(a());
    tree.file("f.txt").file("d/g.txt").chain("c", 25, "d");
    std::string point;
    if (kind == "self") {
        point = "c/loop";
        QVERIFY(tree.dir(point).ok());
        QVERIFY(bind(a(), a() + "/" + point));
    } else if (kind == "file") {
        point = "d/secret.txt";
        QVERIFY(tree.file(point, "placeholder").ok());
        QVERIFY(bind(outside() + "/secret.txt", a() + "/" + point));
    } else if (kind == "deep") {
        point = "c/" + chainPath(25) + "/mnt";
        QVERIFY(tree.dir(point).ok());
        QVERIFY(bind(outside(), a() + "/" + point));
    } else {
        point = "d/ro";
        QVERIFY(tree.dir(point).ok());
        QVERIFY(mountTmpfs(a() + "/" + point));
        QVERIFY(TreeBuilder(a() + "/" + point).file("inner.txt", "inner").ok());
        AsRoot root;
        QVERIFY(::mount(nullptr, (a() + "/" + point).c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
                        nullptr) == 0);
    }
    const QByteArrayList before = byteListing(a());
    const QByteArrayList expected = leftFor(before, {QByteArray::fromStdString(point)}, false);
    const QByteArrayList mounted = byteListing(a() + "/" + point);

    QCOMPARE(runOperation(drives(), {.from = {"A:\\*.*"}}).result, ERROR_ACCESS_DENIED);
    QCOMPARE(byteListing(a()), expected);
    if (kind != "self") // through the loop the drive itself shows, emptied
        QCOMPARE(byteListing(a() + "/" + point), mounted);
    checkOutsideAndB();
}

// ---------------------------------------------------------------------------

// Linux lets a file that another process holds open be removed: the clean
// succeeds, and the other process keeps reading what it had open.
void TestFaultMatrix::filesOpenInAnotherProcess()
{
    QVERIFY(TreeBuilder(a())
                .file("open.txt", "still readable")
                .file("d/write.log", "log")
                .file("cwd/inner/x", "x")
                .ok());
    int ready[2], go[2], back[2];
    QCOMPARE(::pipe(ready), 0);
    QCOMPARE(::pipe(go), 0);
    QCOMPARE(::pipe(back), 0);
    const std::string openPath = a() + "/open.txt", logPath = a() + "/d/write.log",
                      cwd = a() + "/cwd/inner";
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only plain system calls here: the parent has threads.
        const int reading = ::open(openPath.c_str(), O_RDONLY);
        const int writing = ::open(logPath.c_str(), O_WRONLY | O_APPEND);
        const char ok = reading >= 0 && writing >= 0 && ::chdir(cwd.c_str()) == 0 ? 'r' : 'x';
        char c = 0;
        if (::write(ready[1], &ok, 1) != 1 || ::read(go[0], &c, 1) != 1)
            ::_exit(1);
        char buffer[64] = {};
        const ssize_t got = ::pread(reading, buffer, sizeof buffer, 0);
        const bool wrote = ::write(writing, "more", 4) == 4;
        if (got > 0 && wrote)
            (void)!::write(back[1], buffer, std::size_t(got));
        ::_exit(0);
    }
    ::close(back[1]);
    char state = 0;
    QCOMPARE(::read(ready[0], &state, 1), ssize_t(1));
    QCOMPARE(state, 'r');

    const int result = runOperation(drives(), {.from = {"A:\\*.*"}}).result;
    const QByteArrayList left = byteListing(a());
    QCOMPARE(::write(go[1], "g", 1), ssize_t(1));
    char buffer[64] = {};
    const ssize_t got = ::read(back[0], buffer, sizeof buffer);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (const int fd : {ready[0], ready[1], go[0], go[1], back[0]})
        ::close(fd);

    QCOMPARE(result, 0);
    QCOMPARE(left, QByteArrayList{});
    QCOMPARE(QByteArray(buffer, int(std::max<ssize_t>(got, 0))), QByteArray("still readable"));
    checkOutsideAndB();
}

// ---------------------------------------------------------------------------

// Cancel in the progress window, pressed at a random point of each of
// several runs: the run stops right there, says it was cancelled, and what
// stays is part of what was there. Each run goes on from what the last one
// left. The run is held at its point until Cancel has been pressed, so the
// point is the same on any machine.
void TestFaultMatrix::cancelAtRandomPoints()
{
    constexpr int kRuns = 5;
    constexpr int kBulk = 2000; // topped up before each run
    QRandomGenerator random(testing::testSeed());

    QVERIFY(TreeBuilder(a())
                .file("top.txt")
                .file("s1/x/y.txt", "y")
                .link("s1/out", outside())
                .chain("s2", 40, "d")
                .file("s3/z.bin", QByteArray(10000, 'z'))
                .ok());
    QWidget owner;
    owner.show();
    const HWND h = handles().windows.add(QPointer<QWidget>(&owner));
    int nextName = 0;

    for (int run = 0; run < kRuns; ++run) {
        // Top up the bulk folder (where the last run left it) with hard links.
        ::mkdir((a() + "/bulk").c_str(), 0755);
        const UniqueFd bulk(::open((a() + "/bulk").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(bulk.valid());
        const UniqueFd seedFile(::openat(bulk.get(), "seed", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        QVERIFY(seedFile.valid());
        char name[16];
        for (auto have = byteListing(a() + "/bulk", false).size(); have < kBulk; ++have) {
            std::snprintf(name, sizeof name, "n%07d", nextName++);
            QVERIFY(::linkat(bulk.get(), "seed", bulk.get(), name, 0) == 0);
        }
        const QByteArrayList before = byteListing(a(), false);
        const QByteArrayList outsideBefore = byteListing(outside());
        const auto at = random.bounded(1, int(before.size()));

        testing::StepHold hold;
        hold.holdAt(at);
        const testing::CancelWhenHeld canceller(hold);
        const auto ran = runOperation(
            drives(), {.from = {"A:\\*.*"}, .flags = FOF_NOCONFIRMATION, .owner = h}, &hold);
        const int result = ran.result;
        const QByteArrayList after = byteListing(a(), false);

        QVERIFY2(canceller.pressed(), "the run was not held with its window up");
        QCOMPARE(result, ERROR_CANCELLED);
        QCOMPARE(ran.aborted, TRUE);
        QVERIFY2(testing::isSubset(after, before), qPrintable(QString("run %1").arg(run)));
        QCOMPARE(after.size(), before.size() - at);
        QCOMPARE(byteListing(outside()), outsideBefore);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        qInfo("run %d: cancelled after %d of %lld entries", run, at, qlonglong(before.size()));
    }
    handles().windows.remove(h);
    checkOutsideAndB();
}

// Permissions only hold for a user who is not root, mounts only for root: the
// test runs as nobody in its own mount namespace and takes root back to mount.
int main(int argc, char **argv)
{
    return testing::privilegedTestMain(argc, argv, [](int argc, char **argv) {
        QApplication app(argc, argv);
        TestFaultMatrix test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "tst_fault_matrix.moc"
