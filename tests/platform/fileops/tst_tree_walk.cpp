// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/run_progress.h"
#include "platform/fileops/delete_engine.h"
#include "platform/fileops/stream_budget.h"
#include "platform/fileops/tree_walk.h"

#include "tests/support/descriptor_limit.h"
#include "tests/support/run_hold.h"
#include "tests/support/tree.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace platform;
using walk::StreamBudget;
using walk::TreeWalk;
namespace fs = std::filesystem;

namespace {

// A chain of `depth` folders "d" below dir, each holding a file "f"; the
// deepest also holds "leaf".
bool buildChain(const fs::path &dir, int depth)
{
    UniqueFd at(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; at && i <= depth; ++i) {
        UniqueFd file(
            ::openat(at.get(), i == depth ? "leaf" : "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (!file)
            return false;
        if (i == depth)
            return true;
        if (::mkdirat(at.get(), "d", 0755) != 0)
            return false;
        at = UniqueFd(::openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return false;
}

fs::path levelOf(fs::path top, int level)
{
    for (int i = 0; i < level; ++i)
        top /= "d";
    return top;
}

DirIdentity identityAt(const fs::path &dir)
{
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd ? identityOf(fd.get()).value_or(DirIdentity{}) : DirIdentity{};
}

// Walks a chain as a count does, reading and removing nothing; `atDepth` is
// called after each step down with the walk standing there.
std::size_t walkChain(TreeWalk &walk, const fs::path &top,
                      const std::function<void(TreeWalk &)> &atDepth)
{
    if (walk.enter(top.filename().c_str(), identityAt(top)) != 0)
        return 0;
    std::size_t entries = 0;
    for (;;) {
        const TreeWalk::Step step = walk.next();
        if (step.event == TreeWalk::Event::Done || step.event == TreeWalk::Event::Broken)
            return step.event == TreeWalk::Event::Done ? entries : 0;
        if (step.event != TreeWalk::Event::Entry)
            continue;
        ++entries;
        struct statx st = {};
        if (step.type == DT_DIR && look(step.dirFd, step.name, st) == 0 &&
            walk.enter(step.name, identityFrom(st)) == 0)
            atDepth(walk);
    }
}

// Goes down a chain from its top, reading and removing nothing, until the
// walk stands `levels` folders deep.
bool descend(TreeWalk &walk, const fs::path &top, std::size_t levels)
{
    if (walk.enter(top.filename().c_str(), identityAt(top)) != 0)
        return false;
    while (walk.depth() < levels) {
        const TreeWalk::Step step = walk.next();
        if (step.event == TreeWalk::Event::Done || step.event == TreeWalk::Event::Broken)
            return false;
        struct statx st = {};
        if (step.event == TreeWalk::Event::Entry && step.type == DT_DIR &&
            (look(step.dirFd, step.name, st) != 0 || walk.enter(step.name, identityFrom(st)) != 0))
            return false;
    }
    return true;
}

// Steps a walk that stands below its deepest folder on until it ends; its last event.
TreeWalk::Event walkOut(TreeWalk &walk)
{
    for (;;) {
        const TreeWalk::Event event = walk.next().event;
        if (event == TreeWalk::Event::Done || event == TreeWalk::Event::Broken)
            return event;
    }
}

} // namespace

class TestTreeWalk : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void foldersComeFirst_data();
    void foldersComeFirst();
    void budgetBoundsTheStreamsHeld_data();
    void budgetBoundsTheStreamsHeld();
    void walksShareTheBudget_data();
    void walksShareTheBudget();
    void earlyEndGivesBackEveryStream_data();
    void earlyEndGivesBackEveryStream();
    void walksOfARunShareItsBudget();
    void deepDeleteUnderALowLimit();
    void movedIntoAReopenedFolder();
    void swappedAtADepth_data();
    void swappedAtADepth();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    fs::path m_drive;
};

void TestTreeWalk::init()
{
    // tmpfs builds the chains fastest; the walk does not care where it is.
    m_dir = std::make_unique<QTemporaryDir>(QFileInfo::exists("/dev/shm")
                                                ? "/dev/shm/brelvox-walk-XXXXXX"
                                                : QDir::tempPath() + "/brelvox-walk-XXXXXX");
    QVERIFY(m_dir->isValid());
    m_drive = fs::path(m_dir->path().toStdString()) / "drive";
    fs::create_directories(m_drive / "top");
}

void TestTreeWalk::cleanup()
{
    // Chains the test left are deeper than a path may be long: rm walks them
    // by descriptor.
    QCOMPARE(QProcess::execute("rm", {"-rf", "--", m_dir->path()}), 0);
    m_dir.reset();
}

void TestTreeWalk::foldersComeFirst_data()
{
    QTest::addColumn<int>("files");
    QTest::newRow("a small folder") << 10;
    QTest::newRow("a folder larger than is reordered") << int(TreeWalk::kFoldersFirst);
}

// A small folder's subfolders are handed out before its other entries, so
// that it changes only once they are done; a larger one keeps the order of
// its inodes. Each entry comes once either way.
void TestTreeWalk::foldersComeFirst()
{
    QFETCH(int, files);
    const fs::path top = m_drive / "top";
    for (int i = 0; i < files; ++i)
        testing::writeFile(QString::fromStdString((top / ("f" + std::to_string(i))).string()), "x");
    for (int i = 0; i < 3; ++i)
        fs::create_directories(top / ("d" + std::to_string(i)));
    std::vector<std::pair<ino_t, QString>> entries;
    for (const auto &entry : fs::directory_iterator(top)) {
        struct stat st = {};
        QCOMPARE(::lstat(entry.path().c_str(), &st), 0);
        entries.emplace_back(st.st_ino, QString::fromStdString(entry.path().filename().string()));
    }
    std::sort(entries.begin(), entries.end());
    QStringList byInode;
    for (const auto &entry : entries)
        byInode << entry.second;

    UniqueFd base(::open(m_drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(base.valid());
    std::atomic<std::size_t> buffered = 0;
    TreeWalk walk(base.get(), buffered, TreeWalk::Mode::Reading);
    QCOMPARE(walk.enter("top", identityAt(top)), 0);
    QStringList order;
    for (TreeWalk::Step step = walk.next(); step.event == TreeWalk::Event::Entry;
         step = walk.next())
        order << QString::fromUtf8(step.name);
    QCOMPARE(order.size(), files + 3);
    QCOMPARE(QSet<QString>(order.begin(), order.end()).size(), files + 3);
    if (std::size_t(files) + 3 <= TreeWalk::kFoldersFirst) {
        QStringList leading = order.mid(0, 3);
        leading.sort();
        QCOMPARE(leading, QStringList({"d0", "d1", "d2"}));
    } else {
        QCOMPARE(order, byInode);
    }
}

void TestTreeWalk::budgetBoundsTheStreamsHeld_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("budget");
    QTest::newRow("no budget") << 3000 << 0;
    QTest::newRow("a small one") << 3000 << 21;
    QTest::newRow("less than the deepest band needs") << 3000 << 100;
    QTest::newRow("ample, a chain of one band") << 3000 << 100000;
    QTest::newRow("ample, deeper than two bands") << 20000 << 100000;
}

// However deep the chain, a walk holds no more of the budget than half of it,
// every stream it counts is a descriptor it holds (and no other), and all goes
// back when it ends; with room, it does keep the deepest band open.
void TestTreeWalk::budgetBoundsTheStreamsHeld()
{
    QFETCH(int, depth);
    QFETCH(int, budget);
    QVERIFY(buildChain(m_drive / "top", depth));
    StreamBudget streams(budget);
    const int before = testing::openDescriptors();
    UniqueFd base(::open(m_drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(base.valid());
    std::size_t mostExtras = 0;
    std::size_t openAtBottom = 0;
    int mismatch = 0; // the first depth where the counts and the descriptors disagree
    std::atomic<std::size_t> buffered = 0;
    {
        TreeWalk walk(base.get(), buffered, streams, TreeWalk::Mode::Reading);
        const std::size_t entries = walkChain(walk, m_drive / "top", [&](TreeWalk &w) {
            mostExtras = std::max(mostExtras, w.extraCount());
            // Each stream held on the budget is one of those open.
            if (w.extraCount() > w.openCount() && mismatch == 0)
                mismatch = static_cast<int>(w.depth());
            const bool sampled = w.depth() % 499 == 0 || w.depth() == std::size_t(depth) + 1;
            if (sampled && mismatch == 0 &&
                testing::openDescriptors() != before + 1 + static_cast<int>(w.openCount()))
                mismatch = static_cast<int>(w.depth());
            if (w.depth() == std::size_t(depth) + 1)
                openAtBottom = w.openCount();
        });
        QCOMPARE(entries, std::size_t(2 * depth + 1));
    }
    QCOMPARE(mismatch, 0);
    QVERIFY2(mostExtras <= std::size_t(budget) / 2, std::to_string(mostExtras).c_str());
    QCOMPARE(streams.left(), std::size_t(budget));
    base.reset();
    QCOMPARE(testing::openDescriptors(), before);
    if (budget >= 1000)
        QVERIFY2(openAtBottom >= TreeWalk::kWide, std::to_string(openAtBottom).c_str());
}

void TestTreeWalk::walksShareTheBudget_data()
{
    QTest::addColumn<int>("walks");
    QTest::newRow("two walks") << 2;
    QTest::newRow("three walks, that would hold more than all of it") << 3;
}

// Walks of one run at their deepest at once, each wanting more than half of
// what the run may hold: none takes more than half of it, together they hold
// no more than all of it, and a later one still gets what the others left;
// all of it goes back as they end.
void TestTreeWalk::walksShareTheBudget()
{
    QFETCH(int, walks);
    constexpr int depth = 1000;
    constexpr std::size_t total = 160;
    StreamBudget streams(total);
    UniqueFd base(::open(m_drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(base.valid());
    std::atomic<std::size_t> buffered = 0;
    std::vector<std::unique_ptr<TreeWalk>> walkers;
    std::vector<std::size_t> extras;
    for (int w = 0; w < walks; ++w) {
        const fs::path chain = m_drive / ("c" + std::to_string(w));
        fs::create_directories(chain);
        QVERIFY(buildChain(chain, depth));
        walkers.push_back(
            std::make_unique<TreeWalk>(base.get(), buffered, streams, TreeWalk::Mode::Reading));
        QVERIFY(descend(*walkers.back(), chain, depth + 1));
        extras.push_back(walkers.back()->extraCount());
        QVERIFY2(extras.back() <= total / 2, std::to_string(extras.back()).c_str());
    }
    QVERIFY(extras[0] > 0);
    QVERIFY2(extras[1] > 0, "the second walk got nothing of what the first left");
    const std::size_t held = std::accumulate(extras.begin(), extras.end(), std::size_t(0));
    // Two walks leave the odd few; a third takes them.
    QVERIFY2(walks == 2 ? held <= total : held == total, std::to_string(held).c_str());
    QCOMPARE(streams.left(), total - held);
    for (const auto &walker : walkers)
        QCOMPARE(walkOut(*walker), TreeWalk::Event::Done);
    QCOMPARE(streams.left(), total);
}

void TestTreeWalk::earlyEndGivesBackEveryStream_data()
{
    QTest::addColumn<bool>("broken");
    QTest::newRow("stopped at its deepest, as Cancel stops it") << false;
    QTest::newRow("broken off on the way up by a folder swapped above it") << true;
}

// A walk that ends before it has come back up its chain still holds streams
// on the run's budget: all of them go back with it, for the run's other walks.
void TestTreeWalk::earlyEndGivesBackEveryStream()
{
    QFETCH(bool, broken);
    constexpr int depth = 1000;
    constexpr std::size_t total = 160;
    const fs::path top = m_drive / "top";
    QVERIFY(buildChain(top, depth));
    StreamBudget streams(total);
    UniqueFd base(::open(m_drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(base.valid());
    std::atomic<std::size_t> buffered = 0;
    {
        TreeWalk walk(base.get(), buffered, streams, TreeWalk::Mode::Reading);
        QVERIFY(descend(walk, top, depth + 1));
        if (broken) {
            // Closed, between the anchors kept open: reopened on the way up.
            const fs::path swapped = levelOf(top, 500);
            fs::rename(swapped, m_drive / "moved");
            fs::create_directories(swapped);
            QCOMPARE(walkOut(walk), TreeWalk::Event::Broken);
        }
        QVERIFY2(walk.extraCount() > 0, "the walk held nothing on the budget when it ended");
        QVERIFY(streams.left() < total);
    }
    QCOMPARE(streams.left(), total);
}

// The walks of one run draw on one budget: three deep chains emptied side by
// side, all at their deepest at once, hold no more open together than the
// folders each keeps anyway and what the run may hold beyond them.
void TestTreeWalk::walksOfARunShareItsBudget()
{
    constexpr int chains = 3;
    constexpr int depth = 1000;
    for (int c = 0; c < chains; ++c) {
        const fs::path top = m_drive / "top" / ("c" + std::to_string(c));
        fs::create_directories(top);
        QVERIFY(buildChain(top, depth));
    }
    UniqueFd root(::open(m_drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(root.valid());
    const int before = testing::openDescriptors();
    // Room for less than the three would hold on budgets of their own.
    testing::DescriptorLimit limit(static_cast<rlim_t>(before + 900));
    QVERIFY(limit.ok());
    const std::size_t total = StreamBudget::fromLimit();
    std::mutex mutex;
    std::condition_variable allThere;
    int atLeaf = 0;
    int mostOpen = 0;
    testing::StepHook hook([&](std::uint64_t, std::string_view name) {
        if (name != "leaf")
            return;
        std::unique_lock lock(mutex);
        if (++atLeaf == chains) {
            mostOpen = testing::openDescriptors();
            allThere.notify_all();
        } else {
            allThere.wait_for(lock, std::chrono::minutes(1), [&] { return atLeaf == chains; });
        }
    });
    RunProgress progress(hook);
    DeleteEngine engine(*identityOf(root.get()), false, nullptr, &progress, "A:");
    engine.setWorkers(chains + 1); // the caller waits while the others empty the chains
    const FileError error = engine.removeMatch(root.get(), "top", false, "top");
    QVERIFY2(!error, error.entry.c_str());
    QCOMPARE(atLeaf, chains);
    // What each walk keeps at that depth anyway: the deepest kBase, every
    // kBase-th of the next kBase * kBase, and every kBase * kBase-th above;
    // with the descriptor of the chain's top that the walk works below.
    const std::size_t own = TreeWalk::kBase + (TreeWalk::kBase - 1) + depth / 256 + 2;
    // And the match's own descriptor, held until the chains inside it are done.
    const std::size_t bound = before + 1 + chains * own + total;
    QVERIFY2(std::size_t(mostOpen) <= bound,
             (std::to_string(mostOpen) + " > " + std::to_string(bound)).c_str());
    // And the run did use what it may.
    QVERIFY2(std::size_t(mostOpen) >= before + chains * own + total / 2,
             std::to_string(mostOpen).c_str());
}

// A limit far below what the walk would like to hold open does not fail the
// run: it lets go of streams and reopens them.
void TestTreeWalk::deepDeleteUnderALowLimit()
{
    QVERIFY(buildChain(m_drive / "top", 2000));
    UniqueFd root(::open(m_drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(root.valid());
    const auto rootId = identityOf(root.get());
    QVERIFY(rootId);
    const int before = testing::openDescriptors();
    FileError error;
    {
        // Room for the walk's first few levels and the engine's own.
        testing::DescriptorLimit limit(static_cast<rlim_t>(before + 12));
        QVERIFY(limit.ok());
        DeleteEngine engine(*rootId, false, nullptr, nullptr, "A:");
        error = engine.removeMatch(root.get(), "top", false, "top");
    }
    QVERIFY2(!error, error.entry.c_str());
    QVERIFY(!fs::exists(m_drive / "top"));
    QCOMPARE(testing::openDescriptors(), before);
}

// A folder moved into one the walk had listed, closed and reopened far up
// the chain: the walk does not read it again as it reopens, yet the run still
// deletes what came in and ends as a success.
void TestTreeWalk::movedIntoAReopenedFolder()
{
    constexpr int depth = 600;
    QVERIFY(buildChain(m_drive / "top", depth));
    const fs::path outside = m_drive.parent_path() / "elsewhere";
    testing::writeFile(QString::fromStdString((outside / "inside" / "g").string()), "data");
    const fs::path into = levelOf(m_drive / "top", 200) / "MOVED";
    UniqueFd root(::open(m_drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(root.valid());
    bool moved = false;
    testing::StepHook hook([&](std::uint64_t, std::string_view name) {
        if (name == "leaf" && !moved)
            moved = ::rename(outside.c_str(), into.c_str()) == 0;
    });
    RunProgress progress(hook);
    DeleteEngine engine(*identityOf(root.get()), false, nullptr, &progress, "A:");
    const FileError error = engine.removeMatch(root.get(), "top", false, "top");
    QVERIFY(moved);
    QVERIFY2(!error, error.entry.c_str());
    QVERIFY(!fs::exists(m_drive / "top"));
}

void TestTreeWalk::swappedAtADepth_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("toLink");
    // The walk stands at level 600 when the swap is made.
    QTest::newRow("a folder closed and reopened from a wide band") << 200 << false;
    QTest::newRow("the same folder, for a link") << 200 << true;
    QTest::newRow("a folder between wide bands' anchors") << 300 << false;
    QTest::newRow("a folder held open on the budget") << 560 << false;
}

// A folder of a deep chain swapped while the walk is below it, for a folder
// with the same names all the way down or a link out of the drive: whatever
// took its place is left as it is, and the run says a folder was swapped.
void TestTreeWalk::swappedAtADepth()
{
    QFETCH(int, level);
    QFETCH(bool, toLink);
    constexpr int depth = 600;
    QVERIFY(buildChain(m_drive / "top", depth));
    const fs::path outside = m_drive.parent_path() / "outside";
    testing::writeFile(QString::fromStdString((outside / "secret").string()), "data");
    const QStringList outsideBefore = testing::treeListing(QString::fromStdString(outside));
    const fs::path swapped = levelOf(m_drive / "top", level);
    QStringList replacement;
    UniqueFd root(::open(m_drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(root.valid());
    bool done = false;
    testing::StepHook hook([&](std::uint64_t, std::string_view name) {
        if (name != "leaf" || done)
            return;
        done = true;
        fs::rename(swapped, m_drive / "moved");
        if (toLink) {
            fs::create_symlink(outside, swapped);
        } else {
            fs::create_directories(swapped);
            buildChain(swapped, depth - level);
            replacement = testing::treeListing(QString::fromStdString(swapped));
        }
    });
    RunProgress progress(hook);
    DeleteEngine engine(*identityOf(root.get()), false, nullptr, &progress, "A:");
    const FileError error = engine.removeMatch(root.get(), "top", false, "top");
    QVERIFY(done);
    QCOMPARE(testing::treeListing(QString::fromStdString(outside)), outsideBefore);
    if (toLink)
        QVERIFY(fs::is_symlink(swapped));
    else
        QCOMPARE(testing::treeListing(QString::fromStdString(swapped)), replacement);
    QCOMPARE(error.fault, FileFault::Swapped);
}

QTEST_GUILESS_MAIN(TestTreeWalk)
#include "tst_tree_walk.moc"
