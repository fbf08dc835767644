// SPDX-License-Identifier: GPL-3.0-or-later
// Copies and moves on several workers against the same on one: the same
// tree arrives (contents, holes, modes, times, attributes, hard links), the
// same items are counted, the same questions come in the same order on the
// caller's thread, the same failure is the result, and Cancel stops them all.

#include "platform/fileops/copy_engine.h"
#include "platform/fileops/copy_workers.h"
#include "platform/fileops/filesystem_magic.h"
#include "platform/fileops/folder_access.h"
#include "platform/fileops/move_engine.h"
#include "platform/fileops/trash.h"

#include "tests/support/cpu_affinity.h"
#include "tests/support/item_hook.h"
#include "tests/support/privilege.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

constexpr unsigned kWorkers = 4;

bool runs(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void writeAt(const std::string &path, const QByteArray &data, off_t at = 0, mode_t mode = 0644)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    QVERIFY(fd >= 0);
    QCOMPARE(::pwrite(fd, data.constData(), data.size(), at), ssize_t(data.size()));
    ::close(fd);
}

// The test tree under `top`: folders of many small files (some with an
// attribute, a mode of their own, an old time), a file with a hole, names of
// one file in one folder and across two, a link, a nested and an empty folder.
void buildTree(const std::string &top)
{
    QVERIFY(::mkdir(top.c_str(), 0755) == 0);
    for (int d = 0; d < 6; ++d) {
        const std::string dir = top + "/d" + std::to_string(d);
        QVERIFY(::mkdir(dir.c_str(), 0750 + d) == 0);
        for (int f = 0; f < 60; ++f) {
            const std::string file = dir + "/f" + std::to_string(f);
            writeAt(file, QByteArray((d * 60 + f) * 37 % 5000, char('a' + f % 26)), 0,
                    f % 7 == 0 ? 0600 : 0644);
            if (f % 5 == 0)
                QVERIFY(::setxattr(file.c_str(), "user.origin", file.c_str(), file.size(), 0) == 0);
            const struct timespec old[2] = {{1000000 + f, 5}, {2000000 + d, 7}};
            QVERIFY(::utimensat(AT_FDCWD, file.c_str(), old, 0) == 0);
        }
    }
    writeAt(top + "/d1/sparse", "end", 8 << 20);
    writeAt(top + "/d1/sparse", "start", 0);
    QVERIFY(::link((top + "/d0/f1").c_str(), (top + "/d0/twin").c_str()) == 0);
    QVERIFY(::link((top + "/d0/f1").c_str(), (top + "/d4/twin").c_str()) == 0);
    QVERIFY(::link((top + "/d2/f3").c_str(), (top + "/d2/pair").c_str()) == 0);
    // Each of these one after the other in the folder: side by side, both
    // names of one would be copied at once.
    for (int n = 0; n < 30; ++n) {
        const std::string first = top + "/d3/l" + std::to_string(n);
        writeAt(first, QByteArray::number(n));
        QVERIFY(::link(first.c_str(), (first + "b").c_str()) == 0);
    }
    QVERIFY(::symlink("../d0/f2", (top + "/d3/link").c_str()) == 0);
    QVERIFY(::mkdir((top + "/d5/inner").c_str(), 0700) == 0);
    writeAt(top + "/d5/inner/deep", "deep");
    QVERIFY(::mkdir((top + "/empty").c_str(), 0755) == 0);
    for (const char *folder : {"", "/d0", "/d1", "/d2", "/d3", "/d4", "/d5", "/empty"}) {
        const struct timespec old[2] = {{3000000, 1}, {3000000, 3}};
        QVERIFY(::utimensat(AT_FDCWD, (top + folder).c_str(), old, 0) == 0);
    }
}

// Writes past the end of each of `files` below `from`, from any thread: a
// change that a move has to see.
void writeLater(const std::string &from, const QStringList &files)
{
    for (const QString &file : files) {
        const int fd =
            ::open((from + "/" + file.toStdString()).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0 && ::pwrite(fd, "written later", 13, 1 << 16) == 13)
            ::close(fd);
    }
}

QByteArray hashOf(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()
               : QByteArray("unreadable");
}

using Inode = std::pair<dev_t, ino_t>;

// An entry's time, where the test set it; the times of what it made now
// differ from copy to copy.
QString timeOf(const struct timespec &t)
{
    return t.tv_sec < 1000000000 ? QString::asprintf("%lld.%ld", qlonglong(t.tv_sec), t.tv_nsec)
                                 : QStringLiteral("recent");
}

// Lines for what lies below top/rel; `names` gets, for each file with several
// names, the one of them that sorts first, and once filled tells it.
void listInto(const std::string &top, const std::string &rel, QStringList &out,
              std::map<Inode, std::string> &names, bool filled)
{
    const std::string path = rel.empty() ? top : top + "/" + rel;
    DIR *dir = ::opendir(path.c_str());
    if (!dir) {
        out << QString::fromStdString(rel) + " (unreadable)";
        return;
    }
    std::vector<std::string> children;
    while (const dirent *e = ::readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            children.emplace_back(e->d_name);
    ::closedir(dir);
    for (const std::string &name : children) {
        const std::string childRel = rel.empty() ? name : rel + "/" + name;
        const std::string child = top + "/" + childRel;
        struct stat st = {};
        ::lstat(child.c_str(), &st);
        QString line = QString::fromStdString(childRel) +
                       QString::asprintf(" mode %o time ", unsigned(st.st_mode)) +
                       timeOf(st.st_mtim);
        char value[256];
        const ssize_t n = ::lgetxattr(child.c_str(), "user.origin", value, sizeof value);
        if (n >= 0)
            line += " origin " + QString::fromLocal8Bit(value, n).section('/', -2);
        if (S_ISREG(st.st_mode)) {
            line += " = " + QString::fromLatin1(hashOf(child));
            if (st.st_blocks * 512 < st.st_size)
                line += " with holes";
            if (st.st_nlink > 1) {
                std::string &first = names[{st.st_dev, st.st_ino}];
                if (!filled && (first.empty() || childRel < first))
                    first = childRel;
                line += QString(" one of %1, as %2")
                            .arg(st.st_nlink)
                            .arg(QString::fromStdString(first));
            }
        } else if (S_ISLNK(st.st_mode)) {
            char target[256];
            const ssize_t len = ::readlink(child.c_str(), target, sizeof target);
            line += " -> " + QString::fromLocal8Bit(target, len < 0 ? 0 : len);
        } else if (S_ISDIR(st.st_mode)) {
            listInto(top, childRel, out, names, filled);
        }
        out << line;
    }
}

// Every entry below top with what a copy has to keep of it; names of one file
// are told by the name of theirs that sorts first.
QStringList listing(const std::string &top)
{
    QStringList out;
    std::map<Inode, std::string> names;
    listInto(top, {}, out, names, false);
    out.clear();
    listInto(top, {}, out, names, true);
    out.sort();
    return out;
}

// What one run of an engine did, as the caller saw it.
struct Seen
{
    FileFault fault = FileFault::None;
    std::map<std::string, FileFault> faultOf; // each entry's
    QByteArray failure;                       // step and errno of a system error, for the message
    QStringList counted;
    QStringList asked;
    std::set<std::thread::id> countedOn;
    std::set<std::thread::id> askedOn;
    std::set<std::thread::id> openedOn;
    QStringList opened;     // each source file as it was opened
    QStringList openedAway; // files with several names opened off the caller's thread
    // Once the run was told to stop: what each thread counted and opened after that.
    std::map<std::thread::id, int> countedAfterStop;
    std::map<std::thread::id, int> openedAfterStop;
};

} // namespace

class TestCopyPool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void countFromTheFilesystems_data();
    void countFromTheFilesystems();
    void poolDoesWhatOneWorkerDoes_data();
    void poolDoesWhatOneWorkerDoes();
    void firstFailureInTheFolderOrder_data();
    void firstFailureInTheFolderOrder();
    void cancelStopsEveryWorker();
    void fuseTargetKeepsOneWorker();
    void matchesSideBySide_data();
    void matchesSideBySide();
    void largeFileInPieces_data();
    void largeFileInPieces();
    void moveKeepsWhatChangedAfterItsCopy();
    void eachMovedEntryToldOfWhatStaysInIt();
    void namesOfAFileInSeveralMovedEntries();
    void trashTakesOnlyWhatItReadWhole();

private:
    std::string x() const { return m_root + "/X"; }
    std::string y() const { return m_root + "/Y"; }
    bool mount(const std::string &at, const QString &kind);
    // Runs `name` of x() to y() on `workers`, answering each question by
    // `answer` and stopping once `stopAfter` items are counted (0: never).
    Seen transfer(bool move, const std::string &name, unsigned workers,
                  std::function<CopyEngine::Answer(std::string_view)> answer = {},
                  int stopAfter = 0);
    // x() on tmpfs and y() on ext4, with `trees` trees t0, t1, ... in x()/pool
    // and an empty y()/pool.
    void poolOfTrees(int trees);
    // Runs every entry of x()/name into y()/name on `workers`, as the
    // matches of a wildcard go, calling `counted` with each item counted.
    Seen transferEach(bool move, const std::string &name, unsigned workers,
                      std::function<CopyEngine::Answer(std::string_view)> answer = {},
                      std::function<void(std::string_view)> counted = {},
                      MoveEngine::Judging judging = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_root;
    std::vector<std::string> m_mounts;
    bool m_canMount = false;
};

void TestCopyPool::initTestCase()
{
    m_canMount = testing::enterPrivateMountNamespace();
}

void TestCopyPool::init()
{
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_root = m_dir->path().toStdString();
    QVERIFY(::mkdir(x().c_str(), 0755) == 0 && ::mkdir(y().c_str(), 0755) == 0);
}

void TestCopyPool::cleanup()
{
    for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
        ::umount2(it->c_str(), MNT_DETACH);
    m_mounts.clear();
    m_dir.reset();
}

bool TestCopyPool::mount(const std::string &at, const QString &kind)
{
    const QString image =
        QString::fromStdString(m_root + "/image-" + std::to_string(m_mounts.size()) + ".img");
    bool mounted = false;
    if (kind == "tmpfs") {
        mounted = ::mount("brelvox-test", at.c_str(), "tmpfs", 0, "size=64m") == 0;
    } else if (kind == "ext4") {
        mounted = runs("mkfs.ext4", {"-q", "-F", image, "64M"}) &&
                  runs("mount", {"-o", "loop", image, QString::fromStdString(at)});
        ::rmdir((at + "/lost+found").c_str());
    } else if (kind == "fat") {
        mounted = runs("mkfs.fat", {"-C", image, "32768"}) &&
                  runs("fusefat", {"-o", "rw+", image, QString::fromStdString(at)});
    }
    if (mounted)
        m_mounts.push_back(at);
    return mounted;
}

Seen TestCopyPool::transfer(bool move, const std::string &name, unsigned workers,
                            std::function<CopyEngine::Answer(std::string_view)> answer,
                            int stopAfter)
{
    Seen seen;
    const UniqueFd from(::open(x().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd to(::open(y().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto fromId = identityOf(from.get());
    const auto toId = identityOf(to.get());
    if (!fromId || !toId) {
        seen.fault = FileFault::NotFound;
        return seen;
    }
    std::mutex mutex;     // the engine calls one at a time; this only proves it
    bool stopped = false; // read and written by those calls alone
    testing::ItemHook counting([&](std::string_view item) {
        const std::unique_lock lock(mutex, std::try_to_lock);
        if (!lock.owns_lock())
            seen.counted << "(two at once)";
        // The folder taken is named differently in each run.
        seen.counted << (item == name ? QStringLiteral("(the folder taken)")
                                      : QString::fromUtf8(item.data(), qsizetype(item.size())));
        seen.countedOn.insert(std::this_thread::get_id());
        if (stopped)
            ++seen.countedAfterStop[std::this_thread::get_id()];
        stopped = stopped || (stopAfter != 0 && seen.counted.size() >= stopAfter);
        return !stopped;
    });
    CopyEngine copier(
        *fromId, *toId, false,
        [&](std::string_view asked) {
            seen.asked << QString::fromUtf8(asked.data(), qsizetype(asked.size()));
            seen.askedOn.insert(std::this_thread::get_id());
            return answer ? answer(asked) : CopyEngine::Answer::Replace;
        },
        counting.progress());
    copier.onOpened([&](std::string_view) {
        const std::unique_lock lock(mutex, std::try_to_lock);
        if (!lock.owns_lock())
            seen.counted << "(two at once)";
        seen.openedOn.insert(std::this_thread::get_id());
        if (stopped)
            ++seen.openedAfterStop[std::this_thread::get_id()];
    });
    copier.useWorkers(workers);
    FileError error;
    if (move) {
        MoveEngine mover(copier, nullptr, {});
        error = mover.move(from.get(), name.c_str(), to.get(), name, name);
    } else {
        struct statx st = {};
        error = look(from.get(), name.c_str(), st) != 0
                    ? FileError::rule(FileFault::NotFound)
                    : copier.copy(from.get(), name.c_str(), st, to.get(),
                                  {CopyEngine::Placement::New, name});
    }
    seen.fault = error.fault;
    seen.failure = QByteArray::number(int(error.step)) + " " + ::strerror(error.error);
    return seen;
}

Seen TestCopyPool::transferEach(bool move, const std::string &name, unsigned workers,
                                std::function<CopyEngine::Answer(std::string_view)> answer,
                                std::function<void(std::string_view)> counted,
                                MoveEngine::Judging judging)
{
    Seen seen;
    const UniqueFd from(::open((x() + "/" + name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd to(::open((y() + "/" + name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto fromId = from ? identityOf(from.get()) : std::nullopt;
    const auto toId = to ? identityOf(to.get()) : std::nullopt;
    std::vector<FolderEntry> entries;
    if (!fromId || !toId || !readFolder(from.get(), entries)) {
        seen.fault = FileFault::NotFound;
        return seen;
    }
    std::mutex mutex; // the engine calls one at a time; this only proves it
    const std::thread::id caller = std::this_thread::get_id();
    testing::ItemHook counting([&](std::string_view item) {
        const std::unique_lock lock(mutex, std::try_to_lock);
        if (!lock.owns_lock())
            seen.counted << "(two at once)";
        seen.counted << QString::fromUtf8(item.data(), qsizetype(item.size()));
        seen.countedOn.insert(std::this_thread::get_id());
        if (counted)
            counted(item);
        return true;
    });
    CopyEngine copier(
        *fromId, *toId, false,
        [&](std::string_view asked) {
            seen.asked << QString::fromUtf8(asked.data(), qsizetype(asked.size()));
            seen.askedOn.insert(std::this_thread::get_id());
            return answer ? answer(asked) : CopyEngine::Answer::Replace;
        },
        counting.progress());
    copier.onOpened([&](std::string_view file) {
        const QString name = QString::fromUtf8(file.data(), qsizetype(file.size()));
        seen.opened << name;
        seen.openedOn.insert(std::this_thread::get_id());
        const bool several = name == "twin" || name == "pair" || name == "other" ||
                             (name.startsWith('l') && name != "late" && name != "link");
        if (several && std::this_thread::get_id() != caller)
            seen.openedAway << name;
    });
    copier.useWorkers(workers);
    std::vector<std::string> names;
    for (const FolderEntry &entry : entries)
        names.push_back(entry.name);
    std::vector<FileError> results(names.size());
    if (move) {
        MoveEngine mover(copier, nullptr, {});
        mover.onJudging(std::move(judging));
        results = mover.moveEach(from.get(), names, to.get(), names, names);
    } else {
        for (std::size_t i = 0; i < names.size(); ++i) {
            struct statx st = {};
            if (look(from.get(), names[i].c_str(), st) != 0)
                results[i] = FileError::rule(FileFault::NotFound);
            else
                copier.copyBeside(from.get(), names[i].c_str(), st, to.get(),
                                  {CopyEngine::Placement::New, names[i]}, results[i]);
        }
        copier.endBeside();
    }
    // The first failure in the folder's order is the result.
    for (std::size_t i = 0; i < results.size(); ++i)
        seen.faultOf[names[i]] = results[i].fault;
    for (const FileError &error : results) {
        if (error && seen.fault == FileFault::None) {
            seen.fault = error.fault;
            seen.failure = QByteArray::number(int(error.step)) + " " + ::strerror(error.error);
        }
    }
    return seen;
}

void TestCopyPool::countFromTheFilesystems_data()
{
    QTest::addColumn<qulonglong>("source");
    QTest::addColumn<qulonglong>("target");
    QTest::addColumn<unsigned>("cores");
    QTest::addColumn<unsigned>("workers");
    QTest::newRow("ext4 to tmpfs, one core")
        << qulonglong(magic::kExt4) << qulonglong(magic::kTmpfs) << 1u << 1u;
    QTest::newRow("ext4 to tmpfs, two cores")
        << qulonglong(magic::kExt4) << qulonglong(magic::kTmpfs) << 2u << 2u;
    QTest::newRow("tmpfs to ext4, fifteen cores")
        << qulonglong(magic::kTmpfs) << qulonglong(magic::kExt4) << 15u << 8u;
    QTest::newRow("FUSE to ext4") << qulonglong(magic::kFuse) << qulonglong(magic::kExt4) << 15u
                                  << 1u;
    QTest::newRow("ext4 to FUSE") << qulonglong(magic::kExt4) << qulonglong(magic::kFuse) << 15u
                                  << 1u;
    QTest::newRow("ext4 to FAT") << qulonglong(magic::kExt4) << qulonglong(magic::kMsdos) << 15u
                                 << 1u;
    QTest::newRow("exFAT to tmpfs")
        << qulonglong(magic::kExfat) << qulonglong(magic::kTmpfs) << 15u << 1u;
}

void TestCopyPool::countFromTheFilesystems()
{
    QFETCH(qulonglong, source);
    QFETCH(qulonglong, target);
    QFETCH(unsigned, cores);
    QFETCH(unsigned, workers);
    QCOMPARE(copyWorkersOn(source, target, cores), workers);
}

void TestCopyPool::poolDoesWhatOneWorkerDoes_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("merge");
    QTest::newRow("copy, tmpfs to ext4") << "tmpfs"
                                         << "ext4" << false << false;
    QTest::newRow("move, ext4 to tmpfs") << "ext4"
                                         << "tmpfs" << true << false;
    QTest::newRow("move, tmpfs to tmpfs") << "tmpfs"
                                          << "tmpfs" << true << false;
    QTest::newRow("copy into folders there, questions asked") << "tmpfs"
                                                              << "ext4" << false << true;
    QTest::newRow("move into folders there, questions asked") << "ext4"
                                                              << "tmpfs" << true << true;
}

// The same tree twice in X, once taken on one worker and once on several:
// what arrives in Y, what stays in X, what is counted and asked are alike.
void TestCopyPool::poolDoesWhatOneWorkerDoes()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, move);
    QFETCH(bool, merge);
    QVERIFY(mount(x(), source));
    QVERIFY(mount(y(), target));
    for (const std::string name : {"one", "pool"}) {
        buildTree(x() + "/" + name);
        if (!merge)
            continue;
        // Folders there already, with files in the way: one of them a folder.
        QVERIFY(::mkdir((y() + "/" + name).c_str(), 0755) == 0);
        QVERIFY(::mkdir((y() + "/" + name + "/d2").c_str(), 0755) == 0);
        for (int f = 0; f < 12; ++f)
            writeAt(y() + "/" + name + "/d2/f" + std::to_string(f), "there");
        QVERIFY(::mkdir((y() + "/" + name + "/d2/f20").c_str(), 0755) == 0);
    }
    QCOMPARE(listing(x() + "/pool"), listing(x() + "/one"));
    // Replaces every other name it is asked about.
    const auto answer = [](std::string_view name) {
        return name.back() % 2 ? CopyEngine::Answer::Replace : CopyEngine::Answer::Skip;
    };

    const Seen one = transfer(move, "one", 1, answer);
    const Seen pool = transfer(move, "pool", kWorkers, answer);

    QCOMPARE(pool.fault, one.fault);
    QCOMPARE(pool.fault, merge ? FileFault::KindClash : FileFault::None);
    QVERIFY(!pool.counted.contains("(two at once)"));
    QStringList countedByOne = one.counted, countedByPool = pool.counted;
    countedByOne.sort();
    countedByPool.sort();
    QCOMPARE(countedByPool, countedByOne);
    QCOMPARE(pool.asked, one.asked);
    QCOMPARE(pool.asked.isEmpty(), !merge);
    QCOMPARE(pool.askedOn.size(), merge ? 1u : 0u);
    if (merge)
        QVERIFY(pool.askedOn.count(std::this_thread::get_id()));
    const QStringList arrived = listing(y() + "/pool");
    QCOMPARE(arrived, listing(y() + "/one"));
    QVERIFY(arrived.filter("sparse").first().endsWith(" with holes"));
    QCOMPARE(arrived.filter(" one of 3, as d0/f1").size(), 3);
    QCOMPARE(arrived.filter(" one of 2, as d2/f3").size(), 2);
    QCOMPARE(arrived.filter(QRegularExpression(" one of 2, as d3/l[0-9]+$")).size(), 60);
    QCOMPARE(listing(x() + "/pool"), listing(x() + "/one"));
    if (move) {
        // What was skipped stays in the source, with the folders that hold it.
        struct stat st = {};
        QCOMPARE(::lstat((x() + "/pool").c_str(), &st) == 0, merge);
        // A copy that failed lets go of nothing.
        QCOMPARE(::lstat((x() + "/pool/d0").c_str(), &st) == 0, merge);
    }
}

void TestCopyPool::firstFailureInTheFolderOrder_data()
{
    QTest::addColumn<bool>("mountFirst");
    QTest::newRow("a mount made first") << true;
    QTest::newRow("a pipe made first") << false;
}

// A folder whose files include one mounted over from elsewhere and a pipe:
// of the two refusals, the one met first in the folder's order is the result.
void TestCopyPool::firstFailureInTheFolderOrder()
{
    QFETCH(bool, mountFirst);
    QVERIFY(mount(x(), "tmpfs"));
    QVERIFY(mount(y(), "ext4"));
    writeAt(m_root + "/elsewhere", "elsewhere");
    for (const std::string name : {"one", "pool"}) {
        const std::string dir = x() + "/" + name;
        QVERIFY(::mkdir(dir.c_str(), 0755) == 0);
        for (int f = 0; f < 100; ++f) {
            if (f == 30 || f == 70) {
                if ((f == 30) == mountFirst)
                    writeAt(dir + "/mounted", "");
                else
                    QVERIFY(::mkfifo((dir + "/pipe").c_str(), 0644) == 0);
            }
            writeAt(dir + "/f" + std::to_string(f), QByteArray(f, 'x'));
        }
        QVERIFY(::mount((m_root + "/elsewhere").c_str(), (dir + "/mounted").c_str(), nullptr,
                        MS_BIND, nullptr) == 0);
        m_mounts.push_back(dir + "/mounted");
    }
    // The folder's own order decides, whatever it is on this filesystem.
    const UniqueFd folder(::open((x() + "/pool").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<FolderEntry> entries;
    QVERIFY(readFolder(folder.get(), entries));
    FileFault first = FileFault::None;
    for (const FolderEntry &entry : entries)
        if (first == FileFault::None && (entry.name == "mounted" || entry.name == "pipe"))
            first = entry.name == "mounted" ? FileFault::OtherMount : FileFault::NotCopyable;

    const Seen one = transfer(false, "one", 1);
    const Seen pool = transfer(false, "pool", kWorkers);
    QCOMPARE(one.fault, first);
    QCOMPARE(pool.fault, first);
    QCOMPARE(listing(y() + "/pool"), listing(y() + "/one"));
    QCOMPARE(pool.counted.size(), one.counted.size());
}

// Told to stop, every worker stops before its next file: each file that
// arrived was counted, nothing counted is missing, and nothing half made stays.
// The count and the Cancel it asks for are one step under the engine's lock,
// so what each thread does after that step is exact on any machine: at most
// the one file it had in hand, finished or left unnamed, and no other opened.
void TestCopyPool::cancelStopsEveryWorker()
{
    QVERIFY(mount(x(), "tmpfs"));
    QVERIFY(mount(y(), "ext4"));
    const std::string top = x() + "/pool";
    QVERIFY(::mkdir(top.c_str(), 0755) == 0);
    for (int d = 0; d < 4; ++d) {
        QVERIFY(::mkdir((top + "/d" + std::to_string(d)).c_str(), 0755) == 0);
        for (int f = 0; f < 100; ++f)
            writeAt(top + "/d" + std::to_string(d) + "/d" + std::to_string(d) + "-f" +
                        std::to_string(f),
                    QByteArray(f * 11, 'c'));
    }
    const int stopAfter = 150;
    const Seen pool = transfer(false, "pool", kWorkers, {}, stopAfter);
    QCOMPARE(pool.fault, FileFault::Cancelled);
    QVERIFY(!pool.counted.contains("(two at once)"));
    QVERIFY(pool.counted.size() >= stopAfter);
    // The pool's threads, and the caller's, which runs a folder it joins
    // before a pool thread has taken it.
    QVERIFY2(pool.countedOn.size() <= kWorkers + 1,
             qPrintable(QString::number(pool.countedOn.size())));
    for (const auto &[thread, items] : pool.countedAfterStop)
        QVERIFY2(items == 1, qPrintable(QString("%1 items counted after Cancel").arg(items)));
    for (const auto &[thread, files] : pool.openedAfterStop)
        QVERIFY2(files == 1, qPrintable(QString("%1 files opened after Cancel").arg(files)));

    QStringList arrived;
    for (int d = 0; d < 4; ++d) {
        const std::string dir = y() + "/pool/d" + std::to_string(d);
        DIR *list = ::opendir(dir.c_str());
        if (!list)
            continue;
        while (const dirent *e = ::readdir(list)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            arrived << QString::fromStdString(name);
            struct stat st = {};
            QCOMPARE(::stat((dir + "/" + name).c_str(), &st), 0);
            QCOMPARE(st.st_size, off_t(std::stoi(name.substr(name.find("-f") + 2)) * 11));
        }
        ::closedir(list);
    }
    QStringList countedFiles = pool.counted.filter("-f");
    countedFiles.sort();
    arrived.sort();
    QCOMPARE(arrived, countedFiles);
}

// A FUSE filesystem on either side takes one write at a time: the run stays
// on the caller's thread however many workers it is given.
void TestCopyPool::fuseTargetKeepsOneWorker()
{
    QVERIFY(mount(x(), "tmpfs"));
    if (!mount(y(), "fat"))
        QFAIL("could not mount a FAT image through FUSE");
    struct statfs fs = {};
    QVERIFY(::statfs(y().c_str(), &fs) == 0 && fs.f_type == magic::kFuse);
    const std::string top = x() + "/pool";
    QVERIFY(::mkdir(top.c_str(), 0755) == 0);
    // fusefat does not grow a folder past its first cluster.
    for (int f = 0; f < 20; ++f)
        writeAt(top + "/f" + std::to_string(f), QByteArray(f, 'z'));
    const Seen pool = transfer(true, "pool", kWorkers);
    QVERIFY2(pool.fault == FileFault::None, pool.failure.constData());
    QCOMPARE(pool.counted.size(), 21);
    QCOMPARE(pool.countedOn.size(), 1u);
    QVERIFY(pool.countedOn.count(std::this_thread::get_id()));
    QCOMPARE(pool.openedOn.size(), 1u);
    QVERIFY(pool.openedOn.count(std::this_thread::get_id()));
}

void TestCopyPool::matchesSideBySide_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("merge");
    QTest::newRow("copy") << false << false;
    QTest::newRow("move") << true << false;
    QTest::newRow("copy into what is there, questions asked") << false << true;
    QTest::newRow("move into what is there, questions asked") << true << true;
}

// The matches of a wildcard (folders, files, names of one file across two
// of them) on one worker and on several: the same tree arrives, the same
// questions come in the same order on the caller's thread, what stays is alike.
void TestCopyPool::matchesSideBySide()
{
    QFETCH(bool, move);
    QFETCH(bool, merge);
    QVERIFY(mount(x(), "tmpfs"));
    QVERIFY(mount(y(), "ext4"));
    for (const std::string name : {"one", "pool"}) {
        const std::string from = x() + "/" + name, to = y() + "/" + name;
        QVERIFY(::mkdir(from.c_str(), 0755) == 0 && ::mkdir(to.c_str(), 0755) == 0);
        for (int t = 0; t < 5; ++t) {
            const std::string top = from + "/t" + std::to_string(t);
            buildTree(top);
            // Made after the folder beside it, so that it comes before or
            // after that folder in the folder's order, whichever f7 does not.
            writeAt(top + "/d5/late", "late");
            writeAt(from + "/file" + std::to_string(t), QByteArray(100 * t, 'f'));
        }
        QVERIFY(::link((from + "/t1/d0/f1").c_str(), (from + "/t3/d2/other").c_str()) == 0);
        if (!merge)
            continue;
        // In the way: files at the top, and in folders of two matches.
        for (const std::string there : {"/file1", "/file2", "/file4"})
            writeAt(to + there, "there");
        for (const std::string folder : {"/t1", "/t3"}) {
            QVERIFY(::mkdir((to + folder).c_str(), 0755) == 0);
            QVERIFY(::mkdir((to + folder + "/d1").c_str(), 0755) == 0);
            for (int f = 10; f < 30; ++f)
                writeAt(to + folder + "/d1/f" + std::to_string(f), "there");
        }
        // Questions in a folder and in the folder inside it.
        QVERIFY(::mkdir((to + "/t1/d5").c_str(), 0755) == 0);
        QVERIFY(::mkdir((to + "/t1/d5/inner").c_str(), 0755) == 0);
        for (const std::string there : {"/t1/d5/f7", "/t1/d5/late", "/t1/d5/inner/deep"})
            writeAt(to + there, "there");
    }
    QCOMPARE(listing(x() + "/pool"), listing(x() + "/one"));
    const auto answer = [](std::string_view name) {
        return name.back() % 2 ? CopyEngine::Answer::Replace : CopyEngine::Answer::Skip;
    };

    const Seen one = transferEach(move, "one", 1, answer);
    const Seen pool = transferEach(move, "pool", kWorkers, answer);

    QVERIFY2(one.fault == FileFault::None, one.failure.constData());
    QVERIFY2(pool.fault == FileFault::None, pool.failure.constData());
    QVERIFY(!pool.counted.contains("(two at once)"));
    QVERIFY(pool.countedOn.size() > 1);
    QStringList countedByOne = one.counted, countedByPool = pool.counted;
    countedByOne.sort();
    countedByPool.sort();
    QCOMPARE(countedByPool, countedByOne);
    QCOMPARE(pool.asked, one.asked);
    QCOMPARE(pool.asked.size(), merge ? 3 + 2 * 20 + 3 : 0);
    // Files with several names are recorded on the caller's thread; each
    // file is read once, a name found taken asked about before it is read.
    QCOMPARE(pool.openedAway, QStringList());
    QStringList openedByOne = one.opened, openedByPool = pool.opened;
    openedByOne.sort();
    openedByPool.sort();
    QCOMPARE(openedByPool, openedByOne);
    if (merge) {
        QCOMPARE(pool.askedOn.size(), 1u);
        QVERIFY(pool.askedOn.count(std::this_thread::get_id()));
    }
    const QStringList arrived = listing(y() + "/pool");
    QCOMPARE(arrived, listing(y() + "/one"));
    QCOMPARE(arrived.filter(" one of 4, as t1/d0/f1").size(), 4);
    QCOMPARE(listing(x() + "/pool"), listing(x() + "/one"));
    if (move) {
        // What was skipped stays, with the folders that hold it; the rest went.
        struct stat st = {};
        QCOMPARE(::lstat((x() + "/pool/t0").c_str(), &st) == 0, false);
        QCOMPARE(::lstat((x() + "/pool/t1/d1/f11").c_str(), &st) == 0, false);
        QCOMPARE(::lstat((x() + "/pool/t1/d1/f12").c_str(), &st) == 0, merge);
        QCOMPARE(::lstat((x() + "/pool/file2").c_str(), &st) == 0, merge);
        QCOMPARE(::lstat((x() + "/pool/file3").c_str(), &st) == 0, false);
    }
}

void TestCopyPool::largeFileInPieces_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("inFolder");
    // Within one filesystem the bytes go by copy_file_range; between two by reading and writing.
    QTest::newRow("copy within one ext4") << "one ext4" << false << false;
    QTest::newRow("copy, tmpfs to ext4") << "tmpfs to ext4" << false << true;
    QTest::newRow("move, tmpfs to ext4") << "tmpfs to ext4" << true << false;
}

// A large file with holes, data across the seams of the pieces and a hole at
// its end: the copy has the same bytes and its holes where the source has them.
void TestCopyPool::largeFileInPieces()
{
    QFETCH(QString, where);
    QFETCH(bool, move);
    QFETCH(bool, inFolder);
    std::string from = x(), to = y();
    if (where == "one ext4") {
        QVERIFY(mount(x(), "ext4"));
        from = x() + "/from";
        to = x() + "/to";
        QVERIFY(::mkdir(from.c_str(), 0755) == 0 && ::mkdir(to.c_str(), 0755) == 0);
    } else {
        QVERIFY(mount(x(), "tmpfs"));
        QVERIFY(mount(y(), "ext4"));
    }
    const std::string folder = from + "/pool";
    QVERIFY(::mkdir(folder.c_str(), 0755) == 0 && ::mkdir((to + "/pool").c_str(), 0755) == 0);
    const std::string big = inFolder ? folder + "/inner/big" : folder + "/big";
    if (inFolder)
        QVERIFY(::mkdir((folder + "/inner").c_str(), 0755) == 0);
    constexpr off_t kMiB = 1 << 20;
    // Pieces are 8 MiB: islands before, across and after their seams.
    for (const off_t at : {off_t(0), 8 * kMiB - 8192, 23 * kMiB, 40 * kMiB - 4096, 71 * kMiB})
        writeAt(big, QByteArray(3 * 4096 + 100, char('a' + at % 23)), at);
    QVERIFY(::truncate(big.c_str(), 80 * kMiB) == 0);
    const auto dataMap = [](const std::string &path) {
        QList<QPair<qint64, qint64>> map;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        for (off_t at = 0; fd >= 0;) {
            const off_t data = ::lseek(fd, at, SEEK_DATA);
            if (data < 0)
                break;
            const off_t hole = ::lseek(fd, data, SEEK_HOLE);
            map.append({data, hole});
            at = hole;
        }
        if (fd >= 0)
            ::close(fd);
        return map;
    };
    const QByteArray hash = hashOf(big);
    const auto map = dataMap(big);
    QCOMPARE(map.size(), 5);

    // The engine works from the folder that holds "pool".
    const std::string saveX = x();
    const UniqueFd src(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd dst(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto fromId = identityOf(src.get());
    const auto toId = identityOf(dst.get());
    QVERIFY(fromId && toId);
    CopyEngine copier(*fromId, *toId, false, {}, {});
    copier.useWorkers(kWorkers);
    const UniqueFd fromPool(::openat(src.get(), "pool", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd toPool(::openat(dst.get(), "pool", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string name = inFolder ? "inner" : "big";
    std::vector<FileError> results(1);
    if (move) {
        MoveEngine mover(copier, nullptr, {});
        results = mover.moveEach(fromPool.get(), {name}, toPool.get(), {name}, {name});
    } else {
        struct statx st = {};
        QCOMPARE(look(fromPool.get(), name.c_str(), st), 0);
        copier.copyBeside(fromPool.get(), name.c_str(), st, toPool.get(),
                          {CopyEngine::Placement::New, name}, results[0]);
        copier.endBeside();
    }
    QVERIFY2(!results[0], ::strerror(results[0].error));
    const std::string copy = to + "/pool/" + (inFolder ? "inner/big" : "big");
    struct stat st = {};
    QCOMPARE(::stat(copy.c_str(), &st), 0);
    QCOMPARE(st.st_size, 80 * kMiB);
    QCOMPARE(hashOf(copy), hash);
    QCOMPARE(dataMap(copy), map);
    QCOMPARE(::stat(big.c_str(), &st) == 0, !move);
}

// Files written to after their copy: before the delete half of a move (when
// the last folder the move takes is counted) and while it goes on (when it
// comes to the first folder d4 of any of them): they stay with what was
// written, with their other names and the folders that hold them, and the
// move says so.
void TestCopyPool::poolOfTrees(int trees)
{
    QVERIFY(mount(x(), "tmpfs"));
    QVERIFY(mount(y(), "ext4"));
    const std::string from = x() + "/pool";
    QVERIFY(::mkdir(from.c_str(), 0755) == 0 && ::mkdir((y() + "/pool").c_str(), 0755) == 0);
    for (int t = 0; t < trees; ++t)
        buildTree(from + "/t" + std::to_string(t));
}

void TestCopyPool::moveKeepsWhatChangedAfterItsCopy()
{
    poolOfTrees(3);
    if (QTest::currentTestFailed())
        return;
    const std::string from = x() + "/pool";
    const QStringList before = {"t0/d0/f3", "t1/d5/f59", "t2/d5/inner/deep", "t2/d0/twin"};
    // While its hook runs no other entry is judged: no folder d4 has gone yet.
    const QStringList during = {"t0/d4/f10", "t1/d4/f59", "t1/d4/twin"};
    int folders = 0;
    bool judged = false;
    const Seen pool = transferEach(
        true, "pool", kWorkers, {},
        [&](std::string_view item) {
            if (item.size() == 2 && item[0] == 't' && ++folders == 3)
                writeLater(from, before);
        },
        [&](std::string_view name) {
            if (name == "d4" && !std::exchange(judged, true))
                writeLater(from, during);
        });
    QCOMPARE(folders, 3);
    QVERIFY(judged);
    QCOMPARE(pool.fault, FileFault::Changed);
    for (const QString &file : before + during) {
        const std::string path = from + "/" + file.toStdString();
        struct stat st = {};
        QVERIFY2(::stat(path.c_str(), &st) == 0, qPrintable(file));
        QCOMPARE(st.st_size, off_t((1 << 16) + 13));
    }
    struct stat st = {};
    // The other names of a file changed before the delete half stay with it.
    for (const char *name : {"/t2/d0/f1", "/t2/d4/twin"}) {
        QVERIFY2(::stat((from + name).c_str(), &st) == 0, name);
        QCOMPARE(st.st_size, off_t((1 << 16) + 13));
    }
    // What did not change went, and so did the folders that held only that.
    for (const char *gone : {"/t0/d0/f4", "/t0/d1", "/t1/d3", "/t1/d5/f58", "/t2/d1/sparse",
                             "/t2/d2/f3", "/t2/d3", "/t2/empty"})
        QVERIFY2(::lstat((from + gone).c_str(), &st) != 0, gone);
}

// Entries moved side by side: what changed after its copy keeps its own
// entry, which alone is told of it; the others go whole.
void TestCopyPool::eachMovedEntryToldOfWhatStaysInIt()
{
    if (testing::allowedCores() < 2)
        QSKIP("one core moves entries one after another, each deleted before the next is copied");
    poolOfTrees(4);
    if (QTest::currentTestFailed())
        return;
    const std::string from = x() + "/pool";
    const QStringList changed = {"t1/d2/f7", "t3/d5/inner/deep"};
    int folders = 0;
    const Seen pool = transferEach(true, "pool", kWorkers, {}, [&](std::string_view item) {
        if (item.size() == 2 && item[0] == 't' && ++folders == 4)
            writeLater(from, changed);
    });
    QCOMPARE(folders, 4);
    const std::map<std::string, FileFault> faults = {{"t0", FileFault::None},
                                                     {"t1", FileFault::Changed},
                                                     {"t2", FileFault::None},
                                                     {"t3", FileFault::Changed}};
    QCOMPARE(pool.faultOf, faults);
    for (const QString &file : changed) {
        struct stat st = {};
        QVERIFY2(::stat((from + "/" + file.toStdString()).c_str(), &st) == 0, qPrintable(file));
        QCOMPARE(st.st_size, off_t((1 << 16) + 13));
    }
    struct stat st = {};
    for (const char *gone : {"/t0", "/t2", "/t1/d0", "/t3/d4"})
        QVERIFY2(::lstat((from + gone).c_str(), &st) != 0, gone);
}

// A file with a name in each of several entries moved side by side: the
// unlink of one name bumps the change time the others are judged by, so
// they are judged and go one at a time across the entries, and all go.
void TestCopyPool::namesOfAFileInSeveralMovedEntries()
{
    poolOfTrees(0);
    if (QTest::currentTestFailed())
        return;
    const std::string from = x() + "/pool";
    constexpr int kEntries = 4;
    for (int e = 0; e < kEntries; ++e)
        QVERIFY(::mkdir((from + "/e" + std::to_string(e)).c_str(), 0755) == 0);
    for (int f = 0; f < 300; ++f) {
        const std::string first = from + "/e0/f" + std::to_string(f);
        writeAt(first, QByteArray::number(f));
        for (int e = 1; e < kEntries; ++e)
            QVERIFY(::link(first.c_str(),
                           (from + "/e" + std::to_string(e) + "/f" + std::to_string(f)).c_str()) ==
                    0);
    }
    const Seen pool = transferEach(true, "pool", kWorkers);
    for (int e = 0; e < kEntries; ++e)
        QCOMPARE(pool.faultOf.at("e" + std::to_string(e)), FileFault::None);
    QCOMPARE(listing(from), QStringList());
    // Every name arrived (as a name of one copy for as many files as a copy
    // holds open at once, as a file of its own past that).
    QCOMPARE(listing(y() + "/pool").filter(QRegularExpression("^e[0-9]/f[0-9]+ .* = ")).size(),
             kEntries * 300);
}

// A move into the trash takes a copied folder whole only where its reading
// read all of it: a folder inside swapped, while the reading judges it, for
// one the copy never took is not read, and so the whole stays.
void TestCopyPool::trashTakesOnlyWhatItReadWhole()
{
    QVERIFY(mount(x(), "tmpfs"));
    QVERIFY(mount(y(), "tmpfs"));
    const std::string from = x() + "/pool";
    QVERIFY(::mkdir(from.c_str(), 0755) == 0 && ::mkdir((y() + "/pool").c_str(), 0755) == 0);
    QVERIFY(::mkdir((from + "/top").c_str(), 0755) == 0);
    QVERIFY(::mkdir((from + "/top/inner").c_str(), 0755) == 0);
    writeAt(from + "/top/file", "copied");
    writeAt(from + "/top/inner/copied", "copied too");
    const UniqueFd drive(::open(x().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd source(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd target(::open((y() + "/pool").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto sourceId = source ? identityOf(source.get()) : std::nullopt;
    const auto targetId = target ? identityOf(target.get()) : std::nullopt;
    QVERIFY(drive && sourceId && targetId);
    const auto trash = Trash::forDrive(drive.get(), sourceId->device, x());
    QVERIFY(trash);

    testing::ItemHook hook([](std::string_view) { return true; });
    CopyEngine copier(
        *sourceId, *targetId, false, [](std::string_view) { return CopyEngine::Answer::Replace; },
        hook.progress());
    MoveEngine mover(copier, trash.get(), hook.progress());
    bool swapped = false;
    mover.onJudging([&](std::string_view name) {
        if (name != "inner" || std::exchange(swapped, true))
            return;
        const std::string inner = from + "/top/inner";
        if (::rename(inner.c_str(), (x() + "/elsewhere").c_str()) == 0 &&
            ::mkdir(inner.c_str(), 0755) == 0)
            writeAt(inner + "/never", "never copied");
    });
    const FileError error = mover.move(source.get(), "top", target.get(), "top", "top");

    QVERIFY(swapped);
    QCOMPARE(error.fault, FileFault::Changed);
    struct stat st = {};
    QVERIFY(::stat((from + "/top/inner/never").c_str(), &st) == 0);
    QCOMPARE(st.st_size, off_t(12));
    QVERIFY(::stat((y() + "/pool/top/inner/copied").c_str(), &st) == 0);
}

QTEST_GUILESS_MAIN(TestCopyPool)
#include "tst_copy_pool.moc"
