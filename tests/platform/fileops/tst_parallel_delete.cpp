// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/run_progress.h"
#include "platform/drives/sandbox_drive_table.h"
#include "platform/fileops/delete_engine.h"
#include "platform/fileops/delete_workers.h"
#include "platform/shell/shell_result.h"
#include "platform/shell/win_types.h"

#include "tests/support/byte_tree.h"
#include "tests/support/cpu_affinity.h"
#include "tests/support/file_operation_run.h"
#include "tests/support/privilege.h"
#include "tests/support/run_hold.h"
#include "tests/support/scratch_drives.h"
#include "tests/support/test_seed.h"
#include "tests/support/tree.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using testing::byteListing;
using testing::OnCores;
using testing::TreeBuilder;
using testing::treeListing;
namespace fs = std::filesystem;

namespace {

// A hook that, unlike the tests' holds, lets every worker of the run go on.
class OnEveryItem : public RunPacing
{
public:
    using Hook = std::function<void(std::uint64_t done, std::string_view name)>;
    explicit OnEveryItem(Hook hook) : m_hook(std::move(hook)) {}
    void stepped(std::uint64_t done, std::string_view name) override { m_hook(done, name); }

private:
    Hook m_hook;
};

// Holds the worker that removes `held` until `until` has gone, or a minute
// has passed, which only a hang waits.
class HeldUntilGone : public RunPacing
{
public:
    HeldUntilGone(std::string held, std::string until)
        : m_held(std::move(held)), m_until(std::move(until))
    {
    }
    void stepped(std::uint64_t, std::string_view name) override
    {
        std::unique_lock guard(m_lock);
        if (name == m_held)
            m_waitedOut =
                !m_changed.wait_for(guard, std::chrono::minutes(1), [&] { return m_gone; });
        else if (name == m_until) {
            m_gone = true;
            m_changed.notify_all();
        }
    }
    bool waitedOut()
    {
        const std::lock_guard guard(m_lock);
        return m_waitedOut;
    }

private:
    const std::string m_held, m_until;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_gone = false;
    bool m_waitedOut = false;
};

constexpr int kFolders = 24;
constexpr int kFilesEach = 40;

} // namespace

// The delete engine on several workers: every entry removed once and counted
// once, nothing outside the drive touched however its folders are swapped
// while the workers run, Cancel within one entry per worker.
class TestParallelDelete : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void workersFollowTheFilesystemAndCores();
    void swappedForALinkWhileWorkersRun_data();
    void swappedForALinkWhileWorkersRun();
    void racerSwapsWhileWorkersRun();
    void cancelStopsEachWorker_data();
    void cancelStopsEachWorker();
    void drivesAtTheSameTime_data();
    void drivesAtTheSameTime();
    void movedInWhileWorkersRun_data();
    void movedInWhileWorkersRun();
    void busyWorkersWalkSubtreesWhole_data();
    void busyWorkersWalkSubtreesWhole();
    void aBusyWorkerMeetsMoreFoldersThanItHolds();
    void aFreeWorkerTakesWhatABusyOneHolds_data();
    void aFreeWorkerTakesWhatABusyOneHolds();
    void matchesOfABatchSideBySide();
    void aCancelCutsShortOnlyTheMatchesItMeets();
    void listerGoesOnWhileItsFilesAreUnlinked_data();
    void listerGoesOnWhileItsFilesAreUnlinked();

private:
    std::string a() const { return m_root + "/A"; }
    std::string outside() const { return m_root + "/outside"; }
    // A tree under A/t wide enough for every worker, with `victim` among it,
    // and rootFiles files beside t.
    void buildTree(const std::string &victim, int rootFiles = 0);
    FileError removeT(unsigned workers, RunProgress &run);
    // Every entry of A, as the matches of a wildcard.
    FileError removeAllOfA(unsigned workers, RunProgress &run);
    FileError removeFromA(unsigned workers, RunProgress &run, bool everything);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_root;
    QStringList m_outsideBefore;
};

void TestParallelDelete::init()
{
    m_dir = std::make_unique<QTemporaryDir>(QFileInfo::exists("/dev/shm")
                                                ? QStringLiteral("/dev/shm/brelvox-parallel-XXXXXX")
                                                : QString());
    QVERIFY(m_dir->isValid());
    m_root = m_dir->path().toStdString();
    QVERIFY(TreeBuilder(m_root)
                .dir("A")
                .file("outside/secret.txt", "secret")
                .file("outside/sub/deeper/file", "deep secret")
                .ok());
    m_outsideBefore = treeListing(QString::fromStdString(outside()));
}

void TestParallelDelete::cleanup()
{
    m_dir.reset();
}

void TestParallelDelete::buildTree(const std::string &victim, int rootFiles)
{
    TreeBuilder tree(a());
    for (int f = 0; f < rootFiles; ++f)
        tree.file("r" + std::to_string(f));
    for (int d = 0; d < kFolders; ++d)
        for (int f = 0; f < kFilesEach; ++f)
            tree.file("t/w" + std::to_string(d) + "/f" + std::to_string(f));
    tree.chain("t/w1", 8, "n");
    // Large enough that the workers are still inside when the swap comes.
    for (int f = 0; f < 300; ++f)
        tree.file(victim + "/in/v" + std::to_string(f));
    QVERIFY(tree.ok());
}

FileError TestParallelDelete::removeT(unsigned workers, RunProgress &run)
{
    return removeFromA(workers, run, false);
}

FileError TestParallelDelete::removeAllOfA(unsigned workers, RunProgress &run)
{
    return removeFromA(workers, run, true);
}

FileError TestParallelDelete::removeFromA(unsigned workers, RunProgress &run, bool everything)
{
    const UniqueFd root(::open(a().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto id = root ? identityOf(root.get()) : std::nullopt;
    if (!id)
        return FileError::system(errno, FileStep::Open, "A");
    DeleteEngine engine(*id, false, nullptr, &run, "A:");
    engine.setWorkers(workers);
    if (everything)
        return engine.removeMatching(
            root.get(), [](const char *) { return true; }, "");
    return engine.removeMatch(root.get(), "t", true, "t");
}

// More than one worker on a filesystem that takes unlinks side by side, two
// cores included; through FUSE (fuse2fs here) as many as on any other.
void TestParallelDelete::workersFollowTheFilesystemAndCores()
{
    const UniqueFd shm(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(shm.valid());
    {
        const OnCores two(2);
        QVERIFY(two.ok());
        QCOMPARE(usableCores(), 2u);
        QCOMPARE(deleteWorkersFor(shm.get()), 3u);
    }
    QVERIFY(deleteWorkersFor(shm.get()) > 1);

    const QString fuse2fs = QStandardPaths::findExecutable("fuse2fs");
    const QString mkfs = QStandardPaths::findExecutable("mkfs.ext4");
    if (fuse2fs.isEmpty() || mkfs.isEmpty())
        QSKIP("fuse2fs or mkfs.ext4 is not installed");
    const QString image = QString::fromStdString(m_root + "/ext4.img");
    const std::string at = m_root + "/fuse";
    QVERIFY(::mkdir(at.c_str(), 0755) == 0);
    QVERIFY(QProcess::execute(mkfs, {"-q", "-F", image, "8M"}) == 0);
    if (QProcess::execute(fuse2fs, {image, QString::fromStdString(at)}) != 0)
        QSKIP("this machine refuses a FUSE mount");
    const UniqueFd onFuse(::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const unsigned workers = onFuse ? deleteWorkersFor(onFuse.get()) : 0;
    ::umount2(at.c_str(), MNT_DETACH);
    QCOMPARE(workers, deleteWorkersFor(shm.get()));
}

void TestParallelDelete::swappedForALinkWhileWorkersRun_data()
{
    QTest::addColumn<QByteArray>("victim"); // below A
    QTest::addColumn<unsigned>("workers");
    QTest::addColumn<bool>("exchange"); // with a link outside in one step, or away and a link made
    for (const char *victim : {"t/v", "t/w1/n/n/n/n/n/n/v"}) {
        for (const unsigned workers : {2u, 4u, 8u}) {
            QTest::addRow("%s, %u workers, moved away", victim, workers)
                << QByteArray(victim) << workers << false;
            QTest::addRow("%s, %u workers, exchanged", victim, workers)
                << QByteArray(victim) << workers << true;
        }
    }
}

// At a step chosen afresh in each run, from a worker's own progress report, a
// folder of the drive becomes a link to a folder outside while the other
// workers go on. Nothing outside changes, and what went is what was counted.
void TestParallelDelete::swappedForALinkWhileWorkersRun()
{
    QFETCH(QByteArray, victim);
    QFETCH(unsigned, workers);
    QFETCH(bool, exchange);
    constexpr int kRuns = 15;
    QRandomGenerator random(testing::testSeed());
    const std::string swapped = a() + "/" + victim.toStdString();
    const std::string away = m_root + "/away"; // outside the drive
    int swaps = 0;

    for (int runNo = 0; runNo < kRuns; ++runNo) {
        buildTree(victim.toStdString());
        if (exchange)
            QVERIFY(::symlink(outside().c_str(), away.c_str()) == 0);
        const QByteArrayList before = byteListing(a(), false);
        const auto at = std::uint64_t(random.bounded(1, int(before.size()) / 4));

        std::atomic<bool> linkAdded = false;
        OnEveryItem hook([&](std::uint64_t done, std::string_view) {
            if (done != at)
                return;
            if (exchange)
                linkAdded = ::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, away.c_str(),
                                        RENAME_EXCHANGE) == 0;
            else if (::rename(swapped.c_str(), away.c_str()) == 0)
                linkAdded = ::symlink(outside().c_str(), swapped.c_str()) == 0;
        });
        RunProgress run(hook);
        const FileError error = removeT(workers, run);

        const QString where = QString("run %1, step %2").arg(runNo).arg(at);
        QVERIFY2(!error || shellResult(error) == ERROR_ACCESS_DENIED, qPrintable(where));
        QCOMPARE(treeListing(QString::fromStdString(outside())), m_outsideBefore);
        // The folder swapped out of the drive, with what is left in it.
        const bool movedOut = fs::is_directory(fs::symlink_status(away));
        const qsizetype awayLeft = movedOut ? byteListing(away, false).size() + 1 : 0;
        const qsizetype left = byteListing(a(), false).size() + awayLeft;
        QVERIFY2(left <= before.size() + linkAdded, qPrintable(where));
        QCOMPARE(run.snapshot().done, std::uint64_t(before.size() + linkAdded - left));
        swaps += linkAdded;
        fs::remove_all(a() + "/t");
        fs::remove_all(away);
    }
    qInfo("%d swaps over %d runs", swaps, kRuns);
    QVERIFY(swaps > 0);
}

// The same without a hook: a thread exchanges a folder with a link out as
// fast as it can while several workers delete, run after run.
void TestParallelDelete::racerSwapsWhileWorkersRun()
{
    constexpr int kRuns = 20;
    const std::string swapped = a() + "/t/w2";
    const std::string link = a() + "/t/w2.link";
    int swaps = 0;
    for (int runNo = 0; runNo < kRuns; ++runNo) {
        buildTree("t/w2/deep");
        QVERIFY(::symlink(outside().c_str(), link.c_str()) == 0);
        std::atomic<bool> stop = false;
        std::thread racer([&] {
            for (int i = 0; !stop && i < 5000; ++i) {
                if (::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, link.c_str(),
                                RENAME_EXCHANGE) == 0)
                    ++swaps;
                else if (errno == ENOENT)
                    break;
            }
        });
        RunPacing standard;
        RunProgress run(standard);
        const FileError error = removeT(4, run);
        stop = true;
        racer.join();
        QVERIFY2(!error || shellResult(error) == ERROR_ACCESS_DENIED,
                 qPrintable(QString::number(runNo)));
        QCOMPARE(treeListing(QString::fromStdString(outside())), m_outsideBefore);
        fs::remove_all(a() + "/t");
    }
    qInfo("%d swaps over %d runs", swaps, kRuns);
    QVERIFY(swaps > 0);
}

void TestParallelDelete::cancelStopsEachWorker_data()
{
    QTest::addColumn<unsigned>("workers");
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("ofRoot"); // the drive's matches, with many files among them
    for (const unsigned workers : {2u, 4u, 8u})
        for (const int at : {1, 77, 500}) {
            QTest::addRow("%u workers, Cancel at item %d", workers, at) << workers << at << false;
            QTest::addRow("%u workers, Cancel at item %d of the root's matches", workers, at)
                << workers << at << true;
        }
}

// Cancel pressed as item `at` is done: each other worker does at most the one
// entry it has in hand, and every entry that went is counted.
// The count is raised before the hook runs, so while the worker that reached
// `at` is off the processor the others could go on without bound; each of
// them is held past `at` until Cancel is in, which makes the bound exact.
void TestParallelDelete::cancelStopsEachWorker()
{
    QFETCH(unsigned, workers);
    QFETCH(int, at);
    QFETCH(bool, ofRoot);
    buildTree("t/v", ofRoot ? 1000 : 0);
    const QByteArrayList before = byteListing(a(), false);
    RunProgress *progress = nullptr;
    std::mutex lock;
    std::condition_variable pressedChanged;
    bool pressed = false;
    OnEveryItem hook([&](std::uint64_t done, std::string_view) {
        if (done == std::uint64_t(at)) {
            progress->cancel();
            const std::lock_guard guard(lock);
            pressed = true;
            pressedChanged.notify_all();
        } else if (done > std::uint64_t(at)) {
            // Only a hang waits this long.
            std::unique_lock guard(lock);
            pressedChanged.wait_for(guard, std::chrono::minutes(1), [&] { return pressed; });
        }
    });
    RunProgress run(hook);
    progress = &run;
    const FileError error = ofRoot ? removeAllOfA(workers, run) : removeT(workers, run);
    const auto done = run.snapshot().done;
    const QByteArrayList after = byteListing(a(), false);

    QCOMPARE(error.fault, FileFault::Cancelled);
    QVERIFY(testing::isSubset(after, before));
    QCOMPARE(done, std::uint64_t(before.size() - after.size()));
    QVERIFY2(done >= std::uint64_t(at) && done < std::uint64_t(at) + workers,
             qPrintable(QString("%1 done").arg(done)));
}

void TestParallelDelete::drivesAtTheSameTime_data()
{
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("innerMount"); // another filesystem mounted inside B
    QTest::newRow("both drives") << QByteArrayList{"A:\\*.*", "B:\\*.*"} << 0 << false;
    QTest::newRow("the first failure in the list's order")
        << QByteArrayList{"A:\\none", "B:\\*.*", "A:\\*.*"} << ERROR_FILE_NOT_FOUND << true;
    QTest::newRow("a mount inside the second drive")
        << QByteArrayList{"A:\\*.*", "B:\\*.*"} << ERROR_ACCESS_DENIED << true;
}

// "Clean all drives": two drives on two filesystems in one operation are
// worked on at the same time, with the result of the list's first failure
// and one count of what went on both.
void TestParallelDelete::drivesAtTheSameTime()
{
    QFETCH(QByteArrayList, names);
    QFETCH(int, result);
    QFETCH(bool, innerMount);
    const std::string inner = m_root + "/B/inner";
    const auto unmount = qScopeGuard([&] {
        ::umount2(inner.c_str(), MNT_DETACH);
        for (const char *drive : {"/A", "/B"})
            ::umount2((m_root + drive).c_str(), MNT_DETACH);
    });
    ::mkdir((m_root + "/B").c_str(), 0755);
    for (const char *drive : {"/A", "/B"})
        if (::mount("brelvox-test", (m_root + drive).c_str(), "tmpfs", 0, "size=16m") != 0)
            QSKIP("this machine refuses a tmpfs mount");
    for (const char drive : {'a', 'b'}) {
        TreeBuilder tree(m_root + "/" + char(std::toupper(drive)));
        for (int d = 0; d < 6; ++d)
            for (int f = 0; f < 20; ++f)
                tree.file(std::string(1, drive) + std::to_string(d) + "/" + drive +
                          std::to_string(f));
        QVERIFY(tree.ok());
    }
    if (innerMount) {
        QVERIFY(::mkdir(inner.c_str(), 0755) == 0);
        QVERIFY(::mount("brelvox-test", inner.c_str(), "tmpfs", 0, "size=1m") == 0);
    }
    // The first item of each drive waits for an item of the other one: one
    // drive after the other would wait in vain.
    std::mutex mutex;
    std::condition_variable changed;
    bool seen[2] = {false, false};
    std::atomic<bool> together = true;
    OnEveryItem pacing([&](std::uint64_t, std::string_view name) {
        const int drive = name.front() == 'a' ? 0 : name.front() == 'b' ? 1 : -1;
        if (drive < 0)
            return;
        std::unique_lock lock(mutex);
        const bool first = !seen[drive];
        seen[drive] = true;
        changed.notify_all();
        if (first &&
            !changed.wait_for(lock, std::chrono::seconds(20), [&] { return seen[1 - drive]; }))
            together = false;
    });

    SandboxDriveTable drives(m_root);
    const auto ran = testing::runOperation(drives, {.from = names}, &pacing);
    QCOMPARE(ran.result, result);
    QVERIFY2(seen[0] && seen[1], "the pacing saw no item of one drive");
    QVERIFY2(together, "one drive waited for the other");
    QCOMPARE(byteListing(m_root + "/A", false), QByteArrayList{});
    QCOMPARE(byteListing(m_root + "/B", false),
             innerMount ? QByteArrayList{"inner/ (mount)"} : QByteArrayList{});
    QCOMPARE(ran.report.failureCount, std::uint64_t(innerMount) + (result == ERROR_FILE_NOT_FOUND));
}

void TestParallelDelete::movedInWhileWorkersRun_data()
{
    QTest::addColumn<unsigned>("workers");
    QTest::addColumn<QByteArray>("into"); // below A; empty: A itself, its entries all matches
    for (const unsigned workers : {2u, 4u, 8u})
        for (const char *into : {"t", "t/w3", ""})
            QTest::addRow("%u workers, into A/%s", workers, into) << workers << QByteArray(into);
}

// A folder moved into one being emptied after its listing was read: the
// workers look again and it goes too.
void TestParallelDelete::movedInWhileWorkersRun()
{
    QFETCH(unsigned, workers);
    QFETCH(QByteArray, into);
    buildTree("t/v", into.isEmpty() ? 1000 : 0);
    QVERIFY(TreeBuilder(m_root).file("incoming/sub/late.txt", "late").ok());
    const std::string target = a() + "/" + into.toStdString() + "/incoming";
    // Moved in once the folder's listing has been read: after the first item
    // at all, or after a file of w3 went, w3's files (fewer than a worker
    // shares out) being removed by the walk that removes w3 itself after
    // them, so w3 is there still, whatever the other workers have done.
    const bool intoW3 = into == "t/w3";
    if (intoW3)
        QVERIFY(TreeBuilder(a()).file("t/w3/mark", "").ok());
    std::atomic<bool> moved = false;
    std::atomic<bool> tried = false;
    OnEveryItem hook([&](std::uint64_t done, std::string_view name) {
        if (intoW3 ? name != "mark" : done != 1)
            return;
        tried = true;
        moved = ::rename((m_root + "/incoming").c_str(), target.c_str()) == 0;
    });
    RunProgress run(hook);
    const FileError error = into.isEmpty() ? removeAllOfA(workers, run) : removeT(workers, run);
    QVERIFY(tried);
    QVERIFY(moved);
    QCOMPARE(error.fault, FileFault::None);
    QCOMPARE(run.failureCount(), 0u);
    QCOMPARE(byteListing(a(), false), QByteArrayList{});
}

void TestParallelDelete::busyWorkersWalkSubtreesWhole_data()
{
    QTest::addColumn<bool>("heldFirst"); // which folder is listed, and so met, first
    QTest::addColumn<bool>("ofRoot");    // the drive's matches rather than the match A/t
    for (const bool ofRoot : {false, true})
        for (const bool heldFirst : {true, false})
            QTest::addRow("%s listed first, %s", heldFirst ? "held" : "sub",
                          ofRoot ? "the root's matches" : "one match")
                << heldFirst << ofRoot;
}

// Two workers, one of them held on a slow item: the other is handed nothing
// while it is busy, so it walks the other subtree whole itself; neither that
// subtree waits behind the held worker, nor do both crowd into one.
void TestParallelDelete::busyWorkersWalkSubtreesWhole()
{
    QFETCH(bool, heldFirst);
    QFETCH(bool, ofRoot);
    const std::string top = ofRoot ? std::string() : "t/";
    {
        // A folder's entries are met in inode order, which tmpfs gives as
        // they are made by a thread that stays on one core.
        const OnCores one(1);
        QVERIFY(one.ok());
        TreeBuilder tree(a());
        const auto held = [&] { tree.file(top + "held/hold"); };
        if (heldFirst)
            held();
        for (int c = 0; c < 4; ++c)
            for (int f = 0; f < 5; ++f)
                tree.file(top + "sub/c" + std::to_string(c) + "/s" + std::to_string(c) + "_" +
                          std::to_string(f));
        if (!heldFirst)
            held();
        QVERIFY(tree.ok());
    }
    struct stat heldSt = {}, subSt = {};
    QVERIFY(::stat((a() + "/" + top + "held").c_str(), &heldSt) == 0);
    QVERIFY(::stat((a() + "/" + top + "sub").c_str(), &subSt) == 0);
    QCOMPARE(heldSt.st_ino < subSt.st_ino, heldFirst);

    std::mutex lock;
    std::condition_variable subGone;
    bool gone = false;
    bool waitedOut = false;
    std::set<std::thread::id> subRemovers;
    OnEveryItem hook([&](std::uint64_t, std::string_view name) {
        std::unique_lock guard(lock);
        if (name == "hold") {
            // Only a hang waits this long.
            waitedOut = !subGone.wait_for(guard, std::chrono::minutes(1), [&] { return gone; });
            return;
        }
        if (name == "held" || name == "t")
            return;
        subRemovers.insert(std::this_thread::get_id());
        if (name == "sub") {
            gone = true;
            subGone.notify_all();
        }
    });
    RunProgress run(hook);
    const FileError error = ofRoot ? removeAllOfA(2, run) : removeT(2, run);

    QVERIFY2(!waitedOut, "the subtree waited for the held worker");
    QCOMPARE(subRemovers.size(), std::size_t(1));
    QCOMPARE(error.fault, FileFault::None);
    QCOMPARE(byteListing(a(), false), QByteArrayList{});
}

// The matches of one batch go side by side, each through its own filter: one
// held on a slow entry keeps none of the others waiting, and each result is
// that of its own match, in the matches' order.
void TestParallelDelete::matchesOfABatchSideBySide()
{
    TreeBuilder tree(a());
    tree.file("held/hold").file("kept/keep").file("kept/goes");
    for (int c = 0; c < 4; ++c)
        for (int f = 0; f < 5; ++f)
            tree.file("sub/c" + std::to_string(c) + "/s" + std::to_string(f));
    QVERIFY(tree.ok());
    struct KeepOne final : DeleteEngine::Filter
    {
        Judged judge(int, const char *name, const struct statx *, bool) override
        {
            ++judged;
            return std::string_view(name) == "keep" ? Judged::Keep : Judged::Take;
        }
        std::atomic<int> judged = 0;
    } keepOne;

    HeldUntilGone hook("hold", "sub");
    RunProgress run(hook);
    const UniqueFd root(::open(a().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto id = root ? identityOf(root.get()) : std::nullopt;
    QVERIFY(id);
    DeleteEngine engine(*id, false, nullptr, &run, "A:");
    engine.setWorkers(2);
    // The held match comes first: one after another, the rest would wait for it.
    const std::vector<DeleteEngine::Match> matches = {
        {"held", "held"}, {"missing", "missing"}, {"sub", "sub"}, {"kept", "kept", &keepOne}};
    const std::vector<FileError> results = engine.removeEach(root.get(), matches, false);

    QVERIFY2(!hook.waitedOut(), "a match waited for the held one");
    QCOMPARE(results.size(), matches.size());
    QCOMPARE(results[0].fault, FileFault::None);
    QCOMPARE(results[1].fault, FileFault::NotFound);
    QCOMPARE(results[1].entry, std::string("missing"));
    QCOMPARE(results[2].fault, FileFault::None);
    QCOMPARE(results[3].fault, FileFault::None);
    QCOMPARE(keepOne.judged.load(), 3); // the match and its two files: no other match's
    QCOMPARE(byteListing(a(), false), (QByteArrayList{"kept/", "kept/keep"}));
}

// A worker that meets more folders than it holds for idle workers, while
// none is idle, walks the rest itself: every one goes, and the folder that
// held them too.
void TestParallelDelete::aBusyWorkerMeetsMoreFoldersThanItHolds()
{
    TreeBuilder tree(a());
    tree.file("t/held/hold");
    for (int d = 0; d < 3000; ++d)
        tree.file("t/wide/d" + std::to_string(d) + "/f");
    QVERIFY(tree.ok());
    HeldUntilGone hook("hold", "wide");
    RunProgress run(hook);
    const FileError error = removeT(2, run);
    QVERIFY2(!hook.waitedOut(), "the wide folder waited for the held worker");
    QCOMPARE(error.fault, FileFault::None);
    QCOMPARE(byteListing(a(), false), QByteArrayList{});
}

void TestParallelDelete::aFreeWorkerTakesWhatABusyOneHolds_data()
{
    QTest::addColumn<bool>("ofRoot"); // the drive's matches rather than the match A/t
    QTest::newRow("one match") << false;
    QTest::newRow("the root's matches") << true;
}

// Two workers. The first lists the match and holds the folders it meets
// while the second is busy, then is kept inside the first of them until the
// last has gone: the second, once free, takes those it holds.
void TestParallelDelete::aFreeWorkerTakesWhatABusyOneHolds()
{
    QFETCH(bool, ofRoot);
    const std::string top = ofRoot ? std::string() : "t/";
    {
        const OnCores one(1); // met in the order made, as tmpfs numbers them on one core
        QVERIFY(one.ok());
        QVERIFY(TreeBuilder(a())
                    .file(top + "a/x")
                    .file(top + "b1/hold")
                    .file(top + "b2/f2")
                    .file(top + "b3/f3")
                    .ok());
    }
    struct stat first = {}, held = {};
    QVERIFY(::stat((a() + "/" + top + "a").c_str(), &first) == 0);
    QVERIFY(::stat((a() + "/" + top + "b1").c_str(), &held) == 0);
    QVERIFY(first.st_ino < held.st_ino);
    std::mutex lock;
    std::condition_variable changed;
    bool inHeld = false, lastGone = false, waitedOut = false;
    OnEveryItem hook([&](std::uint64_t, std::string_view name) {
        std::unique_lock guard(lock);
        const auto until = [&](const bool &flag) {
            // Only a hang waits this long.
            waitedOut |= !changed.wait_for(guard, std::chrono::minutes(1), [&] { return flag; });
        };
        if (name == "x") { // busy until the other has listed the match
            until(inHeld);
        } else if (name == "hold") {
            inHeld = true;
            changed.notify_all();
            until(lastGone);
        } else if (name == "b3") {
            lastGone = true;
            changed.notify_all();
        }
    });
    RunProgress run(hook);
    const FileError error = ofRoot ? removeAllOfA(2, run) : removeT(2, run);

    QVERIFY2(!waitedOut, "the held folders waited for the worker that met them");
    QCOMPARE(error.fault, FileFault::None);
    QCOMPARE(byteListing(a(), false), QByteArrayList{});
}

// Cancel pressed in the last match of a batch: what went whole before it is
// no failure; that match, cut short, is the one cancelled.
void TestParallelDelete::aCancelCutsShortOnlyTheMatchesItMeets()
{
    QVERIFY(TreeBuilder(a())
                .file("first/f")
                .file("file")
                .file("later/one")
                .file("later/two")
                .file("later/three")
                .ok());
    RunProgress *progress = nullptr;
    OnEveryItem hook([&](std::uint64_t, std::string_view name) {
        if (name == "one")
            progress->cancel();
    });
    RunProgress run(hook);
    progress = &run;
    const UniqueFd root(::open(a().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto id = root ? identityOf(root.get()) : std::nullopt;
    QVERIFY(id);
    DeleteEngine engine(*id, false, nullptr, &run, "A:");
    const std::vector<FileError> results = engine.removeEach(
        root.get(), {{"first", "first"}, {"file", "file"}, {"later", "later"}}, false);

    QCOMPARE(results.size(), std::size_t(3));
    QCOMPARE(results[0].fault, FileFault::None);
    QCOMPARE(results[1].fault, FileFault::None);
    QCOMPARE(results[2].fault, FileFault::Cancelled);
    const QByteArrayList left = byteListing(a(), false);
    QVERIFY(!left.contains("first/") && !left.contains("file"));
    QVERIFY(left.contains("later/"));
}

void TestParallelDelete::listerGoesOnWhileItsFilesAreUnlinked_data()
{
    QTest::addColumn<unsigned>("workers");
    QTest::addColumn<bool>("ofRoot"); // the drive's matches rather than the match A/t
    for (const bool ofRoot : {false, true})
        for (const unsigned workers : {3u, 8u})
            QTest::addRow("%u workers, %s", workers, ofRoot ? "the root's matches" : "one match")
                << workers << ofRoot;
}

// A large folder's files are unlinked by the workers beside its lister, each
// held here at its first file: the lister hands them a third run and goes on
// through its listing to the folder met after it, rather than unlinking that
// run itself, a third thread on the folder's lock.
void TestParallelDelete::listerGoesOnWhileItsFilesAreUnlinked()
{
    QFETCH(unsigned, workers);
    QFETCH(bool, ofRoot);
    constexpr int kFiles = 3 * 256; // three of the runs a lister hands out
    const std::string top = ofRoot ? std::string() : "t/";
    {
        // Listed in inode order, which tmpfs gives as they are made by a
        // thread that stays on one core: the files first, then the folder.
        const OnCores one(1);
        QVERIFY(one.ok());
        TreeBuilder tree(a());
        for (int f = 0; f < kFiles; ++f)
            tree.file(top + "f" + std::to_string(f));
        tree.file(top + "late/inside");
        QVERIFY(tree.ok());
    }
    struct stat lastFile = {}, late = {};
    QVERIFY(::stat((a() + "/" + top + "f" + std::to_string(kFiles - 1)).c_str(), &lastFile) == 0);
    QVERIFY(::stat((a() + "/" + top + "late").c_str(), &late) == 0);
    QVERIFY(lastFile.st_ino < late.st_ino);

    class HoldFirstFiles : public DeleteEngine::Filter
    {
    public:
        Judged judge(int, const char *name, const struct statx *seen, bool) override
        {
            std::unique_lock guard(lock);
            if (std::string_view(name) == "late") {
                lateMet = true;
                met.notify_all();
            } else if (!seen && name[0] == 'f' && !lateMet &&
                       held.insert(std::this_thread::get_id()).second) {
                // Only a hang waits this long.
                if (!met.wait_for(guard, std::chrono::minutes(1), [&] { return lateMet; }))
                    waitedOut = true;
            }
            return Judged::Take;
        }

        std::mutex lock;
        std::condition_variable met;
        std::set<std::thread::id> held;
        bool lateMet = false;
        bool waitedOut = false;
    } filter;

    const UniqueFd root(::open(a().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto id = root ? identityOf(root.get()) : std::nullopt;
    QVERIFY(id);
    RunPacing standard;
    RunProgress run(standard);
    DeleteEngine engine(*id, false, nullptr, &run, "A:");
    engine.setWorkers(workers);
    engine.setFilter(&filter);
    const FileError error = ofRoot ? engine.removeMatching(
                                         root.get(), [](const char *) { return true; }, "")
                                   : engine.removeMatch(root.get(), "t", true, "t");

    QVERIFY2(!filter.waitedOut, "the lister stopped listing to unlink files");
    QVERIFY(filter.lateMet);
    QCOMPARE(error.fault, FileFault::None);
    QCOMPARE(byteListing(a(), false), QByteArrayList{});
    QCOMPARE(engine.removed(), std::uint64_t(kFiles + 2 + !ofRoot));
}

int main(int argc, char **argv)
{
    if (::geteuid() == 0 && !testing::enterPrivateMountNamespace())
        qWarning("could not make a private mount namespace");
    QCoreApplication app(argc, argv);
    TestParallelDelete test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_parallel_delete.moc"
