// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/folder_listing.h"
#include "platform/base/unique_fd.h"
#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/service.h"
#include "platform/shell/shell_result.h"

#include "tests/support/descriptor_limit.h"
#include "tests/support/file_operation_run.h"
#include "tests/support/privilege.h"
#include "tests/support/run_hold.h"
#include "tests/support/scratch_drives.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;

namespace {

constexpr WORD kQuiet = FOF_SILENT | FOF_NOCONFIRMATION | FOF_MULTIDESTFILES;
// Far deeper than one descriptor for each level would allow under the limit.
constexpr int kDepth = 20000;
constexpr rlim_t kLimit = 1024;

UniqueFd openFolder(int at, const char *name)
{
    return UniqueFd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Times of their own for each `level`, so that times never set show.
void stamp(int fd, int level)
{
    const struct timespec stamps[2] = {{1000000 + level, 0}, {2000000 + level, 0}};
    QCOMPARE(::futimens(fd, stamps), 0);
}

void writeFile(int at, const std::string &name, const std::string &content, mode_t mode, int level)
{
    UniqueFd fd(::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    QVERIFY(fd.valid());
    QCOMPARE(::write(fd.get(), content.data(), content.size()), ssize_t(content.size()));
    stamp(fd.get(), level);
}

// A chain of `depth` folders "d" below folder `top` of dir, built through
// descriptors: a file every 997 levels, a link every 4999, a file "leaf" at
// the bottom, each folder with a mode and times of its own.
void buildChain(int dir, const char *top, int depth)
{
    QCOMPARE(::mkdirat(dir, top, 0755), 0);
    UniqueFd at = openFolder(dir, top);
    QVERIFY(at.valid());
    for (int level = 0; level < depth; ++level) {
        if (level % 997 == 0)
            writeFile(at.get(), "f" + std::to_string(level), "level " + std::to_string(level), 0640,
                      level);
        if (level % 4999 == 0)
            QCOMPARE(::symlinkat(("../l" + std::to_string(level)).c_str(), at.get(), "l"), 0);
        QCOMPARE(::mkdirat(at.get(), "d", level % 2 ? 0750 : 0705), 0);
        UniqueFd down = openFolder(at.get(), "d");
        QVERIFY(down.valid());
        at = std::move(down);
    }
    writeFile(at.get(), "leaf", "the bottom", 0600, depth);
    // From the bottom up, as making a folder changes its parent's times.
    for (int level = depth;; --level) {
        stamp(at.get(), level);
        if (level == 0)
            break;
        at = UniqueFd(::openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(at.valid());
    }
}

// One folder's entries as text, sorted: kind, name, mode, times of each; the
// contents of a file and the text of a link. Folders are told by name only:
// their own line comes from the level below.
QStringList levelListing(int dir, std::string *folder)
{
    QStringList out;
    FolderListing listing = FolderListing::open(dir, ".");
    while (const auto e = listing.next()) {
        struct stat st = {};
        if (::fstatat(dir, e->name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            out << QString("(gone) %1").arg(e->name);
            continue;
        }
        QString line = QString("%1 %2").arg(e->name).arg(st.st_mode, 0, 8);
        if (S_ISDIR(st.st_mode)) {
            if (folder->empty())
                *folder = e->name;
            else
                line += " (a second folder)";
        } else if (S_ISLNK(st.st_mode)) {
            char text[256] = {};
            line += " -> " +
                    QString::fromLocal8Bit(text, ::readlinkat(dir, e->name, text, sizeof text - 1));
        } else {
            line += QString(" %1").arg(st.st_mtim.tv_sec);
            UniqueFd fd(::openat(dir, e->name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            char data[256] = {};
            line += " = " + QString::fromLocal8Bit(data, fd ? ::read(fd.get(), data, 255) : -1);
        }
        out << line;
    }
    if (listing.error())
        out << "(unreadable)";
    struct stat self = {};
    ::fstat(dir, &self);
    out << QString(". %1 %2").arg(self.st_mode, 0, 8).arg(self.st_mtim.tv_sec);
    out.sort();
    return out;
}

// Empty when the chains below folders a and b are alike, level by level,
// holding two descriptors at a time; else where they differ first.
QString chainDifference(UniqueFd a, UniqueFd b)
{
    for (int level = 0; a && b; ++level) {
        std::string folderA, folderB;
        const QStringList inA = levelListing(a.get(), &folderA);
        const QStringList inB = levelListing(b.get(), &folderB);
        if (inA != inB)
            return QString("level %1:\n%2\n--- against ---\n%3")
                .arg(level)
                .arg(inA.join('\n'), inB.join('\n'));
        if (folderA.empty())
            return {};
        a = openFolder(a.get(), folderA.c_str());
        b = openFolder(b.get(), folderB.c_str());
    }
    return a.valid() == b.valid() ? QString() : QString("one chain could not be opened");
}

// Removes folder `name` of dir, a chain of any depth, holding a descriptor or two.
void removeChain(int dir, const char *name)
{
    UniqueFd at = openFolder(dir, name);
    if (!at)
        return;
    int depth = 0;
    while (UniqueFd down = openFolder(at.get(), "d")) {
        at = std::move(down);
        ++depth;
    }
    for (;; --depth) {
        std::vector<std::pair<std::string, bool>> entries;
        FolderListing listing = FolderListing::open(at.get(), ".");
        while (const auto e = listing.next())
            entries.emplace_back(e->name, e->type == DT_DIR);
        for (const auto &[entry, folder] : entries)
            ::unlinkat(at.get(), entry.c_str(), folder ? AT_REMOVEDIR : 0);
        if (depth == 0)
            break;
        at = UniqueFd(::openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!at)
            return;
    }
    at.reset();
    ::unlinkat(dir, name, AT_REMOVEDIR);
}

} // namespace

// Copies, moves and deletes of trees far deeper than descriptors or a call
// stack would allow one per level, under the usual descriptor limit.
class TestDeepCopy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void chainUnderTheLimit_data();
    void chainUnderTheLimit();
    void folderSwappedDeepInTheChain_data();
    void folderSwappedDeepInTheChain();

private:
    int run(UINT func, const char *from, const char *to, RunPacing *pacing = nullptr);
    fs::path a() const { return m_root / "A"; }
    fs::path b() const { return m_root / "B"; }
    UniqueFd drive(const fs::path &path) const
    {
        return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }

    bool m_canMount = false;
    std::unique_ptr<QTemporaryDir> m_dir;
    fs::path m_root;
};

void TestDeepCopy::initTestCase()
{
    m_canMount = testing::enterPrivateMountNamespace();
}

void TestDeepCopy::init()
{
    // tmpfs builds the tree fastest; the walk does not care where it is.
    m_dir = std::make_unique<QTemporaryDir>(QFileInfo::exists("/dev/shm")
                                                ? "/dev/shm/brelvox-deep-copy-XXXXXX"
                                                : QDir::tempPath() + "/brelvox-deep-copy-XXXXXX");
    QVERIFY(m_dir->isValid());
    m_root = m_dir->path().toStdString();
    fs::create_directories(a());
    fs::create_directories(b());
}

void TestDeepCopy::cleanup()
{
    // Paths of these trees are far longer than the system takes.
    for (const fs::path &dir : {a(), b()}) {
        const UniqueFd fd = drive(dir);
        for (const char *name : {"top", "away"})
            removeChain(fd.get(), name);
    }
    m_dir.reset();
}

int TestDeepCopy::run(UINT func, const char *from, const char *to, RunPacing *pacing)
{
    const SandboxDriveTable drives(m_root.string());
    return testing::runOperation(drives,
                                 {.func = func,
                                  .from = {from},
                                  .to = to ? QByteArrayList{to} : QByteArrayList{},
                                  .flags = kQuiet},
                                 pacing)
        .result;
}

void TestDeepCopy::chainUnderTheLimit_data()
{
    QTest::addColumn<uint>("func");
    QTest::addColumn<bool>("otherFilesystem"); // B on a filesystem of its own
    QTest::newRow("copy") << FO_COPY << false;
    QTest::newRow("copy to another filesystem") << FO_COPY << true;
    QTest::newRow("move to another filesystem") << FO_MOVE << true;
    QTest::newRow("delete") << FO_DELETE << false;
}

void TestDeepCopy::chainUnderTheLimit()
{
    QFETCH(uint, func);
    QFETCH(bool, otherFilesystem);
    std::unique_ptr<testing::ScopedMount> mount;
    if (otherFilesystem) {
        if (!m_canMount)
            QSKIP("this machine does not let the test mount filesystems");
        mount = std::make_unique<testing::ScopedMount>(fs::path{}, b(), "256m");
        QVERIFY(mount->ok());
    }
    // The source's twin, made the same way, to compare the result with.
    const UniqueFd root = drive(m_root);
    buildChain(drive(a()).get(), "top", kDepth);
    if (func != FO_DELETE)
        buildChain(root.get(), "twin", kDepth);
    if (QTest::currentTestFailed())
        return;
    const auto dropTwin = qScopeGuard([&] { removeChain(root.get(), "twin"); });
    const int fdsBefore = testing::openDescriptors();

    int result = -1;
    {
        const testing::DescriptorLimit limit(kLimit);
        QVERIFY(limit.ok());
        result = func == FO_DELETE ? run(func, "A:\\*.*", nullptr) : run(func, "A:\\top", "B:\\");
    }
    QCOMPARE(result, 0);
    QCOMPARE(testing::openDescriptors(), fdsBefore);
    if (func == FO_DELETE) {
        QCOMPARE(QDir(QString::fromStdString(a().string())).isEmpty(), true);
        return;
    }
    const QString difference = chainDifference(openFolder(root.get(), "twin"), [&] {
        const UniqueFd target = drive(b());
        return openFolder(target.get(), "top");
    }());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    if (func == FO_MOVE) {
        QCOMPARE(QDir(QString::fromStdString(a().string())).isEmpty(), true);
        return;
    }
    const UniqueFd source = drive(a());
    QVERIFY(
        chainDifference(openFolder(root.get(), "twin"), openFolder(source.get(), "top")).isEmpty());
}

void TestDeepCopy::folderSwappedDeepInTheChain_data()
{
    QTest::addColumn<bool>("inTarget"); // else in the source
    QTest::addColumn<bool>("moveIn");   // the folder outside itself, else a link to it
    QTest::newRow("source folder swapped for a link out") << false << false;
    QTest::newRow("target folder swapped for a link out") << true << false;
    QTest::newRow("source folder swapped for another folder") << false << true;
    QTest::newRow("target folder swapped for another folder") << true << true;
}

// While the copy is held on its way back up a chain, a folder above it that
// the walk has closed is swapped for a link to a folder off the drives, or
// for that folder itself. The walk reopens its way down by name and stops
// there: it neither reads that folder (its attribute would come over) nor
// writes into it (its mode and times would change).
void TestDeepCopy::folderSwappedDeepInTheChain()
{
    QFETCH(bool, inTarget);
    QFETCH(bool, moveIn);
    constexpr int depth = 6000, swappedAt = 1500;
    buildChain(drive(a()).get(), "top", depth);
    const fs::path outside = m_root / "outside";
    fs::create_directories(outside / "d" / "d");
    const UniqueFd out = drive(outside);
    QVERIFY(out.valid());
    QCOMPARE(::fsetxattr(out.get(), "user.outside", "1", 1, 0), 0);
    QCOMPARE(::fchmod(out.get(), 0777), 0);
    const struct timespec stamps[2] = {{111, 0}, {222, 0}};
    QCOMPARE(::futimens(out.get(), stamps), 0);
    if (QTest::currentTestFailed())
        return;

    bool swapped = false;
    testing::StepHold hold;
    // Seven files, two links and the leaf on the way down, then 1 998
    // folders on the way up: the walk is 4 002 levels deep, far below the
    // swapped folder.
    hold.holdAt(2008);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!hold.held() || swapped)
            return;
        swapped = true;
        const fs::path side = inTarget ? b() : a();
        const UniqueFd base = drive(side);
        UniqueFd at = openFolder(base.get(), "top");
        for (int level = 0; at && level < swappedAt - 1; ++level)
            at = openFolder(at.get(), "d");
        if (!at || ::renameat(at.get(), "d", base.get(), "away") != 0 ||
            (moveIn ? ::renameat(AT_FDCWD, outside.c_str(), at.get(), "d")
                    : ::symlinkat(outside.c_str(), at.get(), "d")) != 0)
            qWarning("the swap failed: %s", std::strerror(errno));
        hold.release();
    });
    poll.start(5);
    int result = -1;
    {
        const testing::DescriptorLimit limit(kLimit);
        QVERIFY(limit.ok());
        result = run(FO_COPY, "A:\\top", "B:\\", &hold);
    }
    poll.stop();

    QVERIFY2(swapped, "the run was not held");
    struct stat st = {};
    QCOMPARE(::fstat(out.get(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0777));
    QCOMPARE(st.st_mtim.tv_sec, time_t(222));
    std::string folder;
    QCOMPARE(levelListing(out.get(), &folder).size(), qsizetype(2));
    QCOMPARE(folder, std::string("d"));
    // No folder of the target took the attribute of that folder (in the
    // target, down to where it stands now).
    const UniqueFd target = drive(b());
    UniqueFd at = openFolder(target.get(), "top");
    QVERIFY(at.valid());
    for (int level = 0; at && !(inTarget && level == swappedAt); ++level) {
        char value[4];
        QVERIFY2(::fgetxattr(at.get(), "user.outside", value, sizeof value) < 0,
                 qPrintable(QString("level %1").arg(level)));
        at = openFolder(at.get(), "d");
    }
    QCOMPARE(result, ERROR_ACCESS_DENIED);
}

QTEST_MAIN(TestDeepCopy)
#include "tst_deep_copy.moc"
