// SPDX-License-Identifier: GPL-3.0-or-later
// The delete walk through a filter: what a filter keeps stays, with the
// folders that hold it, and the delete half of a move takes from a source
// only what its copy recorded, at any depth.
#include "platform/fileops/copied_filter.h"
#include "platform/fileops/copied_set.h"
#include "platform/fileops/copy_engine.h"
#include "platform/fileops/delete_engine.h"
#include "platform/fileops/folder_access.h"

#include "tests/support/privilege.h"
#include "tests/support/tree.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Keeps the entries whose names begin with "keep", and notes each entry it is asked about.
class KeepByName final : public DeleteEngine::Filter
{
public:
    Judged judge(int, const char *name, const struct statx *, bool reading) override
    {
        const std::lock_guard lock(m_mutex);
        (reading ? read : judged) << QString::fromUtf8(name);
        return std::string_view(name).starts_with("keep") ? Judged::Keep : Judged::Take;
    }

    QStringList judged;
    QStringList read;

private:
    std::mutex m_mutex;
};

UniqueFd openFolder(int dirFd, const char *name)
{
    return UniqueFd(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool has(int dirFd, const char *name)
{
    struct stat st = {};
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Folder `levels` down the chain of folders "d" below `top`; invalid where the chain ends sooner.
// Paths this deep are longer than a path may be: only descriptors reach them.
UniqueFd chainAt(int top, int levels)
{
    UniqueFd at(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    for (int i = 0; at && i < levels; ++i)
        at = openFolder(at.get(), "d");
    return at;
}

constexpr int kDepth = 5000; // past the 4096 levels the move's own remover once stopped at
constexpr int kFileEvery = 500;
constexpr int kPartialAt = 4500;

// `kDepth` folders "d" below `top`, each kFileEvery-th holding a file "f", the deepest "leaf".
void makeChain(int top)
{
    UniqueFd at(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    for (int i = 0; i <= kDepth; ++i) {
        const char *file = i == kDepth ? "leaf" : i % kFileEvery == 0 ? "f" : nullptr;
        if (file) {
            const UniqueFd fd(::openat(at.get(), file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            QVERIFY(fd && ::write(fd.get(), "copied", 6) == 6);
        }
        if (i == kDepth)
            return;
        QCOMPARE(::mkdirat(at.get(), "d", 0755), 0);
        at = openFolder(at.get(), "d");
        QVERIFY(at.valid());
    }
}

enum class Record { All, ChangedLeaf, SkippedLeaf, PartialFolder };

// What a copy of the chain records: every entry as it is now, but for the one
// the row says.
void recordChain(int aFd, CopiedSet &copied, Record record)
{
    struct statx st = {};
    QCOMPARE(look(aFd, "top", st, true), 0);
    copied.add(st);
    UniqueFd at = openFolder(aFd, "top");
    for (int i = 0; at && i <= kDepth; ++i) {
        if (i % kFileEvery == 0 && i != kDepth) {
            QCOMPARE(look(at.get(), "f", st, true), 0);
            copied.add(st);
        }
        if (i == kDepth) {
            QCOMPARE(look(at.get(), "leaf", st, true), 0);
            if (record == Record::SkippedLeaf)
                copied.addSkipped(st);
            else
                copied.add(st);
            if (record == Record::ChangedLeaf) {
                const UniqueFd fd(::openat(at.get(), "leaf", O_WRONLY | O_APPEND | O_CLOEXEC));
                QVERIFY(fd && ::write(fd.get(), " and more", 9) == 9);
            }
            return;
        }
        QCOMPARE(look(at.get(), "d", st, true), 0);
        // A folder whose copy broke off is not recorded; what it holds may be.
        if (!(record == Record::PartialFolder && i + 1 == kPartialAt))
            copied.add(st);
        at = openFolder(at.get(), "d");
    }
    QVERIFY(at.valid());
}

// The delete half of a move from drive `from` to drive `to`, on its own: the
// move's filter over what a copy recorded, and the delete walk through it.
struct DeleteHalf
{
    DeleteHalf(const DirIdentity &from, const DirIdentity &to, CopiedSet &copied)
        : copier(from, to, false, {}, {}), filter(copied, copier, shared),
          engine(from, false, nullptr, nullptr)
    {
        engine.setFilter(&filter);
    }

    CopyEngine copier;
    CopiedFilter::Shared shared;
    CopiedFilter filter;
    DeleteEngine engine;
};

// The delete half of a move from the drive whose root is `from` to that of `to`; null where
// either cannot be told.
std::unique_ptr<DeleteHalf> deleteHalf(int from, int to, CopiedSet &copied)
{
    const auto fromId = identityOf(from);
    const auto toId = identityOf(to);
    return fromId && toId ? std::make_unique<DeleteHalf>(*fromId, *toId, copied) : nullptr;
}

QByteArray leafOf(int top)
{
    const UniqueFd deepest = chainAt(top, kDepth);
    const UniqueFd fd(deepest ? ::openat(deepest.get(), "leaf", O_RDONLY | O_CLOEXEC) : -1);
    char buffer[64] = {};
    const ssize_t got = fd ? ::read(fd.get(), buffer, sizeof buffer) : -1;
    return got < 0 ? QByteArray("(none)") : QByteArray(buffer, int(got));
}

} // namespace

class TestCopiedFilter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void filterKeepsWhatItJudges_data();
    void filterKeepsWhatItJudges();
    void deepChainGoesAsTheCopyRecorded_data();
    void deepChainGoesAsTheCopyRecorded();
    void readingTellsWhatItCouldNotRead_data();
    void readingTellsWhatItCouldNotRead();

private:
    fs::path a() const { return fs::path(m_dir->path().toStdString()) / "A"; }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCopiedFilter::init()
{
    // tmpfs builds the trees fastest; the walk does not care where it is.
    m_dir = std::make_unique<QTemporaryDir>(
        QFileInfo::exists("/dev/shm") ? "/dev/shm/brelvox-filter-XXXXXX" : QString());
    QVERIFY(m_dir->isValid());
    fs::create_directories(a());
    fs::create_directories(fs::path(m_dir->path().toStdString()) / "B");
}

void TestCopiedFilter::cleanup()
{
    // A chain left standing is deeper than a path may be: the delete walk takes it.
    if (const UniqueFd aFd = openFolder(AT_FDCWD, a().c_str())) {
        ::chmod((a() / "top/inner").c_str(), 0755);
        if (const auto root = identityOf(aFd.get()))
            DeleteEngine(*root, false, nullptr, nullptr).removeMatch(aFd.get(), "top", true, "top");
    }
    QVERIFY(m_dir->remove());
    m_dir.reset();
}

void TestCopiedFilter::filterKeepsWhatItJudges_data()
{
    QTest::addColumn<unsigned>("workers");
    QTest::newRow("one worker") << 1u;
    // A folder's plain files go to the other workers in runs, by their listing's type alone.
    QTest::newRow("four workers") << 4u;
}

// Every entry is asked about, a plain file that nothing looks at as well;
// what the filter keeps stays with the folders on its way, what lies inside
// a kept folder is never asked about, and a reading through the filter
// changes nothing.
void TestCopiedFilter::filterKeepsWhatItJudges()
{
    QFETCH(unsigned, workers);
    const fs::path top = a() / "top";
    QStringList entries;
    for (int i = 0; i < 600; ++i)
        entries << "flat/f" + QString::number(i);
    entries << "flat/keep-f300"
            << "deep/a/b/keepfile"
            << "deep/a/b/go"
            << "keepdir/inner/x"
            << "plain";
    for (const QString &entry : entries)
        testing::writeFile(QString::fromStdString((top / entry.toStdString()).string()), "data");
    fs::create_symlink("flat", top / "link");
    fs::create_symlink("flat", top / "keeplink");
    const QString topPath = QString::fromStdString(top.string());
    const QStringList before = testing::treeListing(topPath);

    const UniqueFd aFd = openFolder(AT_FDCWD, a().c_str());
    QVERIFY(aFd.valid());
    const auto root = identityOf(aFd.get());
    QVERIFY(root);
    KeepByName filter;
    DeleteEngine engine(*root, false, nullptr, nullptr);
    engine.setWorkers(workers);
    engine.setFilter(&filter);

    QStringList asked = {"top", "flat",    "deep", "a",        "b",     "keepfile",
                         "go",  "keepdir", "link", "keeplink", "plain", "keep-f300"};
    for (int i = 0; i < 600; ++i)
        asked << "f" + QString::number(i);
    asked.sort();

    // Counted: the match and every entry the filter takes, and nothing below what it keeps.
    QCOMPARE(engine.countMatch(aFd.get(), "top", false), std::uint64_t(1 + 600 + 7));
    filter.read.sort();
    QCOMPARE(filter.read, asked);
    QCOMPARE(testing::treeListing(topPath), before);
    QVERIFY(filter.judged.isEmpty());

    const FileError error = engine.removeMatch(aFd.get(), "top", false, "top");
    QVERIFY2(!error, qPrintable(QString::fromStdString(error.entry)));
    filter.judged.sort();
    QCOMPARE(filter.judged, asked);
    QStringList left;
    for (const QString &entry : testing::treeListing(topPath))
        left << entry.section(' ', 0, 0);
    QCOMPARE(left, (QStringList{"deep/", "deep/a/", "deep/a/b/", "deep/a/b/keepfile", "flat/",
                                "flat/keep-f300", "keepdir/", "keepdir/inner/", "keepdir/inner/x",
                                "keeplink"}));
}

void TestCopiedFilter::deepChainGoesAsTheCopyRecorded_data()
{
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("remains");
    QTest::addColumn<int>("keptFrom"); // the first folder that stays whole; -1: none
    using Remains = CopiedFilter::Remains;
    QTest::newRow("all of it copied") << int(Record::All) << int(Remains::Nothing) << -1;
    QTest::newRow("the leaf changed after its copy")
        << int(Record::ChangedLeaf) << int(Remains::Changed) << kDepth;
    QTest::newRow("the leaf skipped by a declined replace")
        << int(Record::SkippedLeaf) << int(Remains::Skipped) << kDepth;
    QTest::newRow("a folder whose copy was partial")
        << int(Record::PartialFolder) << int(Remains::Changed) << kPartialAt;
}

// The delete half of a move on a chain deeper than the old remover went,
// recorded as a copy would: what was copied and has not changed goes at
// every depth, what stays keeps the folders above it, and the filter says
// what stayed and why, on a reading (the trash's) as on the removal.
void TestCopiedFilter::deepChainGoesAsTheCopyRecorded()
{
    QFETCH(int, record);
    QFETCH(int, remains);
    QFETCH(int, keptFrom);
    const UniqueFd aFd = openFolder(AT_FDCWD, a().c_str());
    const UniqueFd bFd = openFolder(AT_FDCWD, (a().parent_path() / "B").c_str());
    QVERIFY(aFd && bFd);
    QCOMPARE(::mkdirat(aFd.get(), "top", 0755), 0);
    {
        const UniqueFd top = openFolder(aFd.get(), "top");
        makeChain(top.get());
    }
    if (QTest::currentTestFailed())
        return;
    CopiedSet copied;
    recordChain(aFd.get(), copied, Record(record));
    if (QTest::currentTestFailed())
        return;
    const auto half = deleteHalf(aFd.get(), bFd.get(), copied);
    QVERIFY(half);
    CopiedFilter &filter = half->filter;
    DeleteEngine &engine = half->engine;
    engine.setWorkers(4);

    engine.countMatch(aFd.get(), "top", true);
    QCOMPARE(int(filter.takeRemains()), remains);
    {
        const UniqueFd top = openFolder(aFd.get(), "top");
        QVERIFY(has(chainAt(top.get(), kDepth).get(), "leaf"));
    }

    const FileError error = engine.removeMatch(aFd.get(), "top", true, "top");
    QVERIFY2(!error, qPrintable(QString::fromStdString(error.entry)));
    QCOMPARE(int(filter.takeRemains()), remains);
    if (keptFrom < 0) {
        QVERIFY(!has(aFd.get(), "top"));
        return;
    }
    const UniqueFd top = openFolder(aFd.get(), "top");
    QVERIFY(top.valid());
    // Above what stays only the chain itself is left.
    for (int level = 0; level < keptFrom; level += kFileEvery) {
        const UniqueFd at = chainAt(top.get(), level);
        QVERIFY2(at && !has(at.get(), "f"), qPrintable(QString::number(level)));
    }
    // What stays whole keeps all it holds.
    for (int level = keptFrom; level < kDepth; level += kFileEvery) {
        const UniqueFd at = chainAt(top.get(), level);
        QVERIFY2(at && (level % kFileEvery != 0 || has(at.get(), "f")),
                 qPrintable(QString::number(level)));
    }
    QCOMPARE(leafOf(top.get()), Record(record) == Record::ChangedLeaf
                                    ? QByteArray("copied and more")
                                    : QByteArray("copied"));
}

void TestCopiedFilter::readingTellsWhatItCouldNotRead_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("all of it readable") << false;
    QTest::newRow("a folder that will not open") << true;
}

// A reading through the filter (the trash's, before it takes an entry whole)
// that could not read part of the entry says so: what it did not read, it
// did not judge. Root reads every folder, so the reading runs as nobody.
void TestCopiedFilter::readingTellsWhatItCouldNotRead()
{
    QFETCH(bool, locked);
    if (::geteuid() != 0)
        QSKIP("needs root, to read as nobody a tree that root made");
    const fs::path top = a() / "top";
    testing::writeFile(QString::fromStdString((top / "a").string()), "copied");
    testing::writeFile(QString::fromStdString((top / "inner/x").string()), "copied");
    const fs::path scratch = a().parent_path();
    QCOMPARE(::lchown(scratch.c_str(), testing::kNobody, testing::kNobody), 0);
    for (const auto &entry : fs::recursive_directory_iterator(scratch))
        QCOMPARE(::lchown(entry.path().c_str(), testing::kNobody, testing::kNobody), 0);
    if (locked)
        QCOMPARE(::chmod((top / "inner").c_str(), 0), 0);
    // Recorded as they are now: a change of owner is a change.
    CopiedSet copied;
    for (const fs::path &entry : {top, top / "a", top / "inner", top / "inner/x"}) {
        struct statx st = {};
        QCOMPARE(look(AT_FDCWD, entry.c_str(), st, true), 0);
        copied.add(st);
    }

    const UniqueFd aFd = openFolder(AT_FDCWD, a().c_str());
    const UniqueFd bFd = openFolder(AT_FDCWD, (scratch / "B").c_str());
    QVERIFY(aFd && bFd);
    const auto half = deleteHalf(aFd.get(), bFd.get(), copied);
    QVERIFY(half);
    CopiedFilter &filter = half->filter;
    DeleteEngine &engine = half->engine;

    // 0: whole; 1: not whole; 2 and up: the filter kept something; 64: could not become nobody.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 ||
            ::setresgid(testing::kNobody, testing::kNobody, testing::kNobody) != 0 ||
            ::setresuid(testing::kNobody, testing::kNobody, testing::kNobody) != 0)
            ::_exit(64);
        bool whole = true;
        engine.countMatch(aFd.get(), "top", true, &whole);
        ::_exit((whole ? 0 : 1) | int(filter.takeRemains()) << 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), locked ? 1 : 0);
    QVERIFY(fs::exists(top / "inner/x"));
}

QTEST_GUILESS_MAIN(TestCopiedFilter)
#include "tst_copied_filter.moc"
