// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/shell_result.h"

#include "tests/support/file_operation_run.h"
#include "tests/support/privilege.h"
#include "tests/support/scratch_drives.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using testing::runOperation;
namespace fs = std::filesystem;

// How often the delete asks the kernel to unlink each name: this program's own
// unlinkat stands in for the C library's and counts, then does the real call,
// or fails once for the name a test picks, as a drive that answers EIO once.
// Its getdents64 passes on the C library's, or, at the name a test picks,
// loses that entry and fails with EIO, as a listing that breaks off. Kept in
// a program of its own so that no other test runs beside it.
namespace {
const char *countedName = nullptr;
int unlinkAttempts = 0;
bool countingAll = false;
std::map<std::string, int> attemptsByName;
std::string failsOnce;
std::string listingBreaksAt;
} // namespace

extern "C" ssize_t getdents64(int fd, void *buffer, size_t length)
{
    using Getdents = ssize_t (*)(int, void *, size_t);
    static const auto real = reinterpret_cast<Getdents>(::dlsym(RTLD_NEXT, "getdents64"));
    const ssize_t got = real(fd, buffer, length);
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    off_t before = 0;
    for (ssize_t at = 0; !listingBreaksAt.empty() && at < got;) {
        const auto *e = reinterpret_cast<const dirent64 *>(static_cast<char *>(buffer) + at);
        if (listingBreaksAt == e->d_name) {
            if (at > 0) {
                // What comes before it, then the break at the next reading.
                ::lseek(fd, before, SEEK_SET);
                return at;
            }
            listingBreaksAt.clear();
            ::lseek(fd, e->d_off, SEEK_SET);
            errno = EIO;
            return -1;
        }
        before = e->d_off;
        at += e->d_reclen;
    }
    return got;
}

extern "C" int unlinkat(int dirFd, const char *name, int flags)
{
    // The delete's workers call it side by side.
    static std::mutex mutex;
    std::unique_lock lock(mutex);
    if (countedName && std::strcmp(name, countedName) == 0)
        ++unlinkAttempts;
    if (countingAll)
        ++attemptsByName[name];
    if (!failsOnce.empty() && failsOnce == name) {
        failsOnce.clear();
        errno = EIO;
        return -1;
    }
    lock.unlock();
    return static_cast<int>(::syscall(SYS_unlinkat, dirFd, name, flags));
}

namespace {

constexpr uid_t kNobody = 65534;

// Every entry below dir, links not followed: "d/", "f"; sorted.
QStringList listing(const fs::path &dir)
{
    QStringList out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::end(it); ++it) {
        const QString rel = QString::fromStdString(it->path().lexically_relative(dir).string());
        out << (it->is_directory() ? rel + '/' : rel);
    }
    out.sort();
    return out;
}

} // namespace

namespace {

// A drive of 100 files f100..f199 and 10 folders d0..d9 of 10 files each
// (d0g0..d9g9) in its root: every name stands for one entry.
fs::path makeRootDrive(const fs::path &root)
{
    const fs::path drive = root / "A";
    fs::create_directories(drive);
    for (int i = 0; i < 100; ++i)
        std::ofstream(drive / ("f" + std::to_string(100 + i))) << "x";
    for (int d = 0; d < 10; ++d) {
        const std::string folder = "d" + std::to_string(d);
        fs::create_directories(drive / folder);
        for (int i = 0; i < 10; ++i)
            std::ofstream(drive / folder / (folder + "g" + std::to_string(i))) << "x";
    }
    return drive;
}

} // namespace

class TestDeleteAttempts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stuckFileIsTriedOnce();
    void fuseFolderWithOneThatStays_data();
    void fuseFolderWithOneThatStays();
    void matchThatStaysIsTriedOnce_data();
    void matchThatStaysIsTriedOnce();
    void listingThatBreaksOffIsAFailure_data();
    void listingThatBreaksOffIsAFailure();

private:
    bool m_canMount = false;
};

void TestDeleteAttempts::initTestCase()
{
    m_canMount = testing::enterPrivateMountNamespace();
}

// A file nobody may remove (root's, in a sticky folder) beside trees deep
// enough that the walk closes the folder and reads it again on the way back:
// the file it already failed on is not tried again each time.
void TestDeleteAttempts::stuckFileIsTriedOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path level1 = root / "A" / "top" / "level1";
    for (int c = 0; c < 50; ++c) {
        fs::path p = level1 / ("chain" + std::to_string(c));
        for (int i = 0; i < 20; ++i)
            p /= "d";
        fs::create_directories(p);
    }
    std::ofstream(level1 / "stuck") << "root's";
    fs::permissions(root, fs::perms(0755));
    for (auto &entry : fs::recursive_directory_iterator(root))
        QCOMPARE(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
    QCOMPARE(::lchown(level1.c_str(), 0, 0), 0);
    QCOMPARE(::lchown((level1 / "stuck").c_str(), 0, 0), 0);
    QCOMPARE(::chmod(level1.c_str(), 01777), 0);
    const SandboxDriveTable drives(root.string());

    int channel[2];
    QCOMPARE(::pipe(channel), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(channel[0]);
        int got[2] = {-1, 0};
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
            countedName = "stuck";
            got[0] = runOperation(drives, {.from = {"A:\\*.*"}}).result;
            got[1] = unlinkAttempts;
        }
        const ssize_t written = ::write(channel[1], got, sizeof got);
        ::_exit(written == sizeof got ? 0 : 1);
    }
    ::close(channel[1]);
    int got[2] = {-2, 0};
    const ssize_t read = ::read(channel[0], got, sizeof got);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    QCOMPARE(read, ssize_t(sizeof got));
    QVERIFY2(got[0] != -1, "could not become nobody");

    QCOMPARE(got[0], ERROR_ACCESS_DENIED);
    QCOMPARE(listing(root / "A"), (QStringList{"top/", "top/level1/", "top/level1/stuck"}));
    QCOMPARE(got[1], 1);
}

void TestDeleteAttempts::fuseFolderWithOneThatStays_data()
{
    QTest::addColumn<bool>("pinned"); // a file bound over it, or one EIO from the drive
    QTest::newRow("a file bound over it") << true;
    QTest::newRow("the drive answers EIO once") << false;
}

// A FAT stick through FUSE gives every entry of a folder the same inode number
// in its listing: one entry that cannot go keeps only itself, and every other
// entry is tried, once.
void TestDeleteAttempts::fuseFolderWithOneThatStays()
{
    QFETCH(bool, pinned);
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    const QString fusefat = QStandardPaths::findExecutable("fusefat");
    const QString mkfs = QStandardPaths::findExecutable("mkfs.fat");
    if (fusefat.isEmpty() || mkfs.isEmpty())
        QSKIP("fusefat or mkfs.fat is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path drive = root / "A";
    fs::create_directories(drive);
    const QString image = QString::fromStdString((root / "fat.img").string());
    QCOMPARE(QProcess::execute(mkfs, {"-C", image, "8192"}), 0);
    if (QProcess::execute(fusefat, {"-o", "rw+", image, QString::fromStdString(drive)}) != 0)
        QSKIP("this machine refuses a FUSE mount");
    const auto unmount = qScopeGuard([&] { ::umount2(drive.c_str(), MNT_DETACH); });

    fs::create_directories(drive / "box");
    for (int i = 0; i < 100; ++i)
        std::ofstream(drive / "box" / ("f" + std::to_string(100 + i))) << "x";
    const std::string stays = "f142";
    std::optional<testing::ScopedMount> bound;
    if (pinned) {
        std::ofstream(root / "pin") << "pin";
        bound.emplace(root / "pin", drive / "box" / stays);
        QVERIFY(bound->ok());
    }

    const SandboxDriveTable drives(root.string());
    attemptsByName.clear();
    countingAll = true;
    failsOnce = pinned ? "" : stays;
    const auto ran = runOperation(drives, {.from = {"A:\\*.*"}});
    countingAll = false;
    failsOnce.clear();

    QCOMPARE(listing(drive), (QStringList{"box/", QString::fromStdString("box/" + stays)}));
    QCOMPARE(ran.result, ERROR_ACCESS_DENIED);
    QCOMPARE(ran.report.failureCount, 1u);
    QCOMPARE(failureLine(ran.report.failures.at(0)).section(':', 0, 1),
             QString::fromStdString("A:\\box\\" + stays));
    for (int i = 0; i < 100; ++i) {
        const std::string name = "f" + std::to_string(100 + i);
        QVERIFY2(attemptsByName[name] == 1, name.c_str());
    }
}

void TestDeleteAttempts::matchThatStaysIsTriedOnce_data()
{
    QTest::addColumn<QString>("stays"); // the entry that answers EIO once
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("tried"); // names unlinked: all 210 but a folder that keeps a file
    QTest::newRow("a file of the root") << "f150" << QStringList{"f150"} << 210;
    QTest::newRow("a file in a folder of the root")
        << "d3g5" << QStringList{"d3/", "d3/d3g5"} << 209;
}

// The drive's root is read again after its matches while a reading removes
// something; a match that stays, or one whose insides stay, is not tried
// again on the next reading.
void TestDeleteAttempts::matchThatStaysIsTriedOnce()
{
    QFETCH(QString, stays);
    QFETCH(QStringList, left);
    QFETCH(int, tried);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path drive = makeRootDrive(root);

    const SandboxDriveTable drives(root.string());
    attemptsByName.clear();
    countingAll = true;
    failsOnce = stays.toStdString();
    const auto ran = runOperation(drives, {.from = {"A:\\*.*"}});
    countingAll = false;
    failsOnce.clear();

    QCOMPARE(listing(drive), left);
    QCOMPARE(ran.result, ERROR_ACCESS_DENIED);
    QCOMPARE(ran.report.failureCount, 1u);
    for (const auto &[name, attempts] : attemptsByName)
        QVERIFY2(attempts == 1, name.c_str());
    QCOMPARE(attemptsByName.size(), std::size_t(tried));
}

void TestDeleteAttempts::listingThatBreaksOffIsAFailure_data()
{
    QTest::addColumn<QString>("lost");  // the entry the listing loses as it breaks off
    QTest::addColumn<QString>("where"); // the folder the failure names
    QTest::newRow("the root's listing") << "f150"
                                        << "A:";
    QTest::newRow("a folder's listing") << "d3g5"
                                        << "A:\\d3";
}

// A listing that breaks off leaves entries unseen: that is a failure, never
// a success, whether the drive's root or a folder below broke off.
void TestDeleteAttempts::listingThatBreaksOffIsAFailure()
{
    QFETCH(QString, lost);
    QFETCH(QString, where);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    makeRootDrive(root);

    const SandboxDriveTable drives(root.string());
    listingBreaksAt = lost.toStdString();
    const auto ran = runOperation(drives, {.from = {"A:\\*.*"}});
    const bool broke = listingBreaksAt.empty();
    listingBreaksAt.clear();

    QVERIFY(broke);
    QVERIFY(ran.result != 0);
    QVERIFY(!ran.report.failures.empty());
    QVERIFY2(failureLine(ran.report.failures.at(0)).startsWith(where + (where == "A:" ? " " : ":")),
             qPrintable(failureLine(ran.report.failures.at(0))));
}

QTEST_MAIN(TestDeleteAttempts)
#include "tst_delete_attempts.moc"
