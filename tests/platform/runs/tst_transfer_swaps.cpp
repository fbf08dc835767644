// SPDX-License-Identifier: GPL-3.0-or-later
// An entry replaced in the moment between a copy's or a move's look at it and
// its open: what is opened then is not what was looked at, and stays.

// This program's own openat stands in for the C library's (see below); the
// fortified inline one would clash with it.
#undef _FORTIFY_SOURCE

#include "platform/drives/sandbox_drive_table.h"

#include "tests/support/file_operation_run.h"
#include "tests/support/privilege.h"
#include "tests/support/scratch_drives.h"
#include "tests/support/tree.h"

#include <QCryptographicHash>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using namespace platform;
using testing::runOperation;
namespace fs = std::filesystem;

// No seam of the run lies between a look and the open that follows it: the
// run's opens go through this program's openat, which lets a test act once,
// on the worker, just before the open of a name it chose.
namespace {

struct Meddle
{
    std::vector<std::string> names; // the first open of any of these
    int with = 0;                   // open flags that must all be set
    int without = 0;                // and flags that must not be
    std::function<void(int dirFd, const char *name)> act;
};

std::mutex meddleLock;
std::optional<Meddle> armed;
std::atomic<int> meddled{0};

void beforeOpen(int dirFd, const char *name, int flags)
{
    std::function<void(int, const char *)> act;
    {
        const std::lock_guard guard(meddleLock);
        if (!armed || !name || (flags & armed->with) != armed->with || (flags & armed->without) ||
            std::find(armed->names.begin(), armed->names.end(), name) == armed->names.end())
            return;
        act = std::move(armed->act);
        armed.reset();
    }
    act(dirFd, name);
    ++meddled;
}

int openWith(int dirFd, const char *name, int flags, std::va_list args)
{
    const bool needsMode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = needsMode ? va_arg(args, mode_t) : 0;
    beforeOpen(dirFd, name, flags);
    return static_cast<int>(::syscall(SYS_openat, dirFd, name, flags, mode));
}

} // namespace

extern "C" int openat(int dirFd, const char *name, int flags, ...)
{
    std::va_list args;
    va_start(args, flags);
    const int fd = openWith(dirFd, name, flags, args);
    va_end(args);
    return fd;
}

extern "C" int openat64(int dirFd, const char *name, int flags, ...)
{
    std::va_list args;
    va_start(args, flags);
    const int fd = openWith(dirFd, name, flags, args);
    va_end(args);
    return fd;
}

namespace {

QByteArray readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return in ? QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}))
              : QByteArray("(none)");
}

QStringList listing(const fs::path &dir)
{
    return testing::treeListing(QString::fromStdString(dir.string()));
}

} // namespace

class TestTransferSwaps : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void swappedBetweenLookAndOpen_data();
    void swappedBetweenLookAndOpen();
    void folderSwappedForAnotherKind_data();
    void folderSwappedForAnotherKind();
    void hardLinkSavedAnewBeforeItsNameGoes_data();
    void hardLinkSavedAnewBeforeItsNameGoes();

private:
    bool m_canMount = false;
    std::unique_ptr<testing::ScratchDrives> m_scratch;
    // Two filesystems: a move copies, then deletes. Each run's drive table is
    // made at the run, so that its letters go to the drives as mounted now.
    std::unique_ptr<testing::ScopedMount> m_a, m_b;
};

void TestTransferSwaps::initTestCase()
{
    m_canMount = testing::enterPrivateMountNamespace();
}

void TestTransferSwaps::init()
{
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    m_scratch = std::make_unique<testing::ScratchDrives>();
    QVERIFY(m_scratch->valid());
    m_a = std::make_unique<testing::ScopedMount>(fs::path(), m_scratch->a(), "16m");
    m_b = std::make_unique<testing::ScopedMount>(fs::path(), m_scratch->b(), "16m");
    QVERIFY(m_a->ok() && m_b->ok());
    meddled = 0;
}

void TestTransferSwaps::cleanup()
{
    {
        const std::lock_guard guard(meddleLock);
        armed.reset();
    }
    m_b.reset();
    m_a.reset();
    m_scratch.reset();
}

void TestTransferSwaps::swappedBetweenLookAndOpen_data()
{
    QTest::addColumn<uint>("func");
    QTest::addColumn<bool>("folder");
    QTest::newRow("file, copied") << FO_COPY << false;
    QTest::newRow("file, moved") << FO_MOVE << false;
    QTest::newRow("folder, copied") << FO_COPY << true;
    QTest::newRow("folder, moved") << FO_MOVE << true;
}

// The entry named is exchanged with another of the drive after the run
// looked at it: the run fails, nothing arrives, and both stay where they are.
void TestTransferSwaps::swappedBetweenLookAndOpen()
{
    QFETCH(uint, func);
    QFETCH(bool, folder);
    const fs::path a = m_scratch->a();
    if (folder) {
        testing::writeFile(QString::fromStdString(a / "named/looked-at.txt"), "looked at");
        testing::writeFile(QString::fromStdString(a / "other/swapped-in.txt"), "swapped in");
    } else {
        testing::writeFile(QString::fromStdString(a / "named"), "looked at");
        testing::writeFile(QString::fromStdString(a / "other"), "swapped in");
    }
    {
        const std::lock_guard guard(meddleLock);
        armed = Meddle{{"named"},
                       folder ? O_DIRECTORY : 0,
                       folder ? O_PATH : O_DIRECTORY | O_PATH,
                       [](int dirFd, const char *name) {
                           ::renameat2(dirFd, name, dirFd, "other", RENAME_EXCHANGE);
                       }};
    }
    const int result = runOperation(SandboxDriveTable(m_scratch->root().string()),
                                    {.func = func, .from = {"A:\\named"}, .to = {"B:\\"}})
                           .result;
    QCOMPARE(meddled.load(), 1);
    QCOMPARE(result, int(ERROR_ACCESS_DENIED));
    QCOMPARE(listing(m_scratch->b()), QStringList{});
    if (folder) {
        QCOMPARE(readAll(a / "named/swapped-in.txt"), QByteArray("swapped in"));
        QCOMPARE(readAll(a / "other/looked-at.txt"), QByteArray("looked at"));
    } else {
        QCOMPARE(readAll(a / "named"), QByteArray("swapped in"));
        QCOMPARE(readAll(a / "other"), QByteArray("looked at"));
    }
}

void TestTransferSwaps::folderSwappedForAnotherKind_data()
{
    QTest::addColumn<uint>("func");
    QTest::addColumn<bool>("toLink");
    for (const uint func : {uint(FO_COPY), uint(FO_MOVE)}) {
        const char *how = func == FO_COPY ? "copied" : "moved";
        QTest::addRow("for a file, %s", how) << func << false;
        QTest::addRow("for a link to it, %s", how) << func << true;
    }
}

// The folder named is put aside after the run looked at it, and a file or a
// link to it takes its name: refused as a swap, as a delete refuses one;
// nothing arrives and nothing goes.
void TestTransferSwaps::folderSwappedForAnotherKind()
{
    QFETCH(uint, func);
    QFETCH(bool, toLink);
    const fs::path a = m_scratch->a();
    testing::writeFile(QString::fromStdString(a / "named/looked-at.txt"), "looked at");
    {
        const std::lock_guard guard(meddleLock);
        armed = Meddle{{"named"}, O_DIRECTORY, O_PATH, [toLink](int dirFd, const char *name) {
                           ::renameat(dirFd, name, dirFd, "aside");
                           if (toLink)
                               ::symlinkat("aside", dirFd, name);
                           else
                               ::close(::openat(dirFd, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
                       }};
    }
    const int result = runOperation(SandboxDriveTable(m_scratch->root().string()),
                                    {.func = func, .from = {"A:\\named"}, .to = {"B:\\"}})
                           .result;
    QCOMPARE(meddled.load(), 1);
    QCOMPARE(result, int(ERROR_ACCESS_DENIED));
    QCOMPARE(listing(m_scratch->b()), QStringList{});
    QCOMPARE(readAll(a / "aside/looked-at.txt"), QByteArray("looked at"));
}

void TestTransferSwaps::hardLinkSavedAnewBeforeItsNameGoes_data()
{
    QTest::addColumn<bool>("saved");
    QTest::newRow("left alone") << false;
    QTest::newRow("saved anew") << true;
}

// Two names of one file are moved to another drive. Once they are copied, and
// right before the move takes the first name away, a program saves that name
// anew (writes a new file and renames it over the name): the new file was
// never copied, so it stays, and so does the other name.
void TestTransferSwaps::hardLinkSavedAnewBeforeItsNameGoes()
{
    QFETCH(bool, saved);
    const fs::path a = m_scratch->a();
    const fs::path b = m_scratch->b();
    testing::writeFile(QString::fromStdString(a / "d/one"), "shared");
    QCOMPARE(::link((a / "d/one").c_str(), (a / "d/two").c_str()), 0);
    // The editor's new version waits beside the folder moved.
    const fs::path newVersion = a / "new version";
    testing::writeFile(QString::fromStdString(newVersion), "saved anew");
    std::string savedOver;
    if (saved) {
        const std::lock_guard guard(meddleLock);
        armed = Meddle{{"one", "two"}, O_PATH, 0, [&](int dirFd, const char *name) {
                           savedOver = name;
                           ::renameat(AT_FDCWD, newVersion.c_str(), dirFd, name);
                       }};
    }
    const int result = runOperation(SandboxDriveTable(m_scratch->root().string()),
                                    {.func = FO_MOVE, .from = {"A:\\d"}, .to = {"B:\\"}})
                           .result;
    QCOMPARE(meddled.load(), saved ? 1 : 0);

    // Both names arrived as one file either way.
    QCOMPARE(readAll(b / "d/one"), QByteArray("shared"));
    QCOMPARE(readAll(b / "d/two"), QByteArray("shared"));
    struct stat one = {}, two = {};
    QVERIFY(::stat((b / "d/one").c_str(), &one) == 0 && ::stat((b / "d/two").c_str(), &two) == 0);
    QCOMPARE(one.st_ino, two.st_ino);
    if (!saved) {
        QCOMPARE(result, 0);
        QCOMPARE(listing(a),
                 QStringList{
                     "new version = " +
                     QCryptographicHash::hash("saved anew", QCryptographicHash::Sha256).toHex()});
        return;
    }
    QCOMPARE(result, int(ERROR_ACCESS_DENIED));
    const std::string other = savedOver == "one" ? "two" : "one";
    QCOMPARE(readAll(a / "d" / savedOver), QByteArray("saved anew"));
    QCOMPARE(readAll(a / "d" / other), QByteArray("shared"));
}

QTEST_MAIN(TestTransferSwaps)
#include "tst_transfer_swaps.moc"
