// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/run_progress.h"
#include "platform/drives/sandbox_drive_table.h"
#include "platform/fileops/delete_engine.h"
#include "platform/shell/service.h"
#include "platform/shell/shell_result.h"

#include "tests/support/ext4_image.h"
#include "tests/support/file_operation_run.h"
#include "tests/support/privilege.h"
#include "tests/support/run_hold.h"
#include "tests/support/scratch_drives.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using testing::runOperation;
namespace fs = std::filesystem;

namespace {

// std::ofstream makes no folders, so the parents are created first; a file that is already there
// is overwritten with the new content.
void makeFile(const fs::path &file, const std::string &content = "data")
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << content;
}

// Builds a tree from entries "dir/", "file", "link -> target".
void makeTree(const fs::path &base, const QStringList &entries)
{
    // The arrow is looked for before the trailing slash, so an entry with one becomes a link
    // whatever its target looks like. For "sub/up -> .." the arrow is found at 6: the link is
    // "sub/up" and its target, from 10 on, is "..". The target is stored as written, so it may be
    // relative to the link's folder or missing.
    for (const QString &entry : entries) {
        const std::string e = entry.toStdString();
        if (const auto arrow = e.find(" -> "); arrow != std::string::npos) {
            fs::create_directories((base / e.substr(0, arrow)).parent_path());
            fs::create_symlink(e.substr(arrow + 4), base / e.substr(0, arrow));
        } else if (e.ends_with('/')) {
            fs::create_directories(base / e);
        } else {
            makeFile(base / e);
        }
    }
}

// Every entry below dir, links not followed: "d/", "f", "l@"; sorted.
QStringList listing(const fs::path &dir)
{
    QStringList out;
    std::error_code ec;
    // The error_code forms do not throw: a folder that is not there gives the end iterator and so
    // an empty list. A test that must tell an empty folder from a missing one has to check that
    // separately.
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::end(it); it.increment(ec)) {
        QString rel = QString::fromStdString(it->path().lexically_relative(dir).string());
        // Links are asked for first because is_directory() follows them: a link to a folder would
        // otherwise be listed as "out/" instead of "out@".
        if (it->is_symlink())
            rel += '@';
        else if (it->is_directory())
            rel += '/';
        out << rel;
    }
    // Directory order is not defined, so the result is sorted to compare with fixed lists. The
    // order goes by character code: ".hidden", "B.TXT", "a.txt", with capitals before small
    // letters. Expected lists must be written in that order.
    out.sort();
    return out;
}

// Names and contents of a tree, to show it untouched.
QByteArray fingerprint(const fs::path &dir)
{
    // Only names, kinds and file contents go into the hash. Modes, times and the targets of links
    // do not, so a change in those alone leaves the fingerprint equal.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &rel : listing(dir)) {
        hash.addData(rel.toUtf8());
        const fs::path p = dir / rel.toStdString();
        // Folders and links add only their names. Opening a link would read whatever it points to,
        // which may lie outside the tree being shown untouched.
        if (!rel.endsWith('/') && !rel.endsWith('@')) {
            std::ifstream in(p, std::ios::binary);
            hash.addData(
                QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {})));
        }
    }
    return hash.result().toHex();
}

int openFdCount()
{
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

// Acts on the first modal window that `act` accepts while the code under test blocks.
class ModalWatcher
{
public:
    // Must be built before the call that blocks: the timer then fires inside the event loop that
    // the modal window runs. The lambda holds this, and the timer is a member, so the polling ends
    // with the watcher.
    explicit ModalWatcher(std::function<bool(QWidget *)> act) : m_act(std::move(act))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // A window that act turns down is offered again on the next tick, as is any other that
            // becomes active. Once act returns true, m_done keeps it from being called again.
            if (QWidget *w = QApplication::activeModalWidget(); w && !m_done && m_act(w))
                m_done = true;
        });
        m_timer.start(5);
    }
    bool acted() const { return m_done; }

private:
    std::function<bool(QWidget *)> m_act;
    QTimer m_timer;
    bool m_done = false;
};

} // namespace

// Exercises deletion on real folders that stand in for the drives A and B. Qt Test calls
// initTestCase() once, then init() and cleanup() around each data row, so every row starts from
// new drives. Most tests build a tree on A, run a shell file operation, and compare its result
// code with what is left on A and with fingerprints of what must stay untouched. Tests that change
// something in the middle of a run do so from a step hook, and those with windows act from a timer
// while the run blocks.
class TestDeleteEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deletes_data();
    void deletes();
    void unknownOperations_data();
    void unknownOperations();
    void linksAreRemovedNotFollowed_data();
    void linksAreRemovedNotFollowed();
    void mountPointsAreNotEntered_data();
    void mountPointsAreNotEntered();
    void replacedDriveIsRefused();
    void markedEntriesSayWhatToDo_data();
    void markedEntriesSayWhatToDo();
    void permissions_data();
    void permissions();
    void veryDeepTree();
    void deepTreeWithAStuckEntry();
    void folderSwappedDuringTheRun_data();
    void folderSwappedDuringTheRun();
    void movedInWhileTheRunGoesOn_data();
    void movedInWhileTheRunGoesOn();
    void confirmation_data();
    void confirmation();
    void cancelFromProgressWindow();
    void stuckRunStaysResponsive();
    void trash_data();
    void trash();

private:
    // Valid only between init() and cleanup(): outside them m_scratch is null. That includes the
    // _data functions, which Qt Test calls before init().
    fs::path a() const { return m_scratch->a(); }
    fs::path b() const { return m_scratch->b(); }

    std::unique_ptr<testing::ScratchDrives> m_scratch;
    // Set once for the whole program. Tests that need a mount skip themselves while it is false,
    // so they do not fail on a machine that forbids mounting.
    bool m_canMount = false;
};

void TestDeleteEngine::initTestCase()
{
    m_canMount = testing::enterPrivateMountNamespace();
}

void TestDeleteEngine::init()
{
    m_scratch = std::make_unique<testing::ScratchDrives>();
    // A failed check in init() makes Qt Test leave out the test function for that row, so the
    // tests need not check the drives again.
    QVERIFY(m_scratch->valid());
    // Gives drive B something to lose, so that its fingerprint changes if a run on A reaches it.
    // movedInWhileTheRunGoesOn() also uses this folder as the one moved in.
    makeFile(b() / "keep" / "b.txt");
}

void TestDeleteEngine::cleanup()
{
    m_scratch.reset();
}

void TestDeleteEngine::deletes_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("remaining");

    const int quiet = FOF_SILENT | FOF_NOCONFIRMATION;
    // A marker, not a file name: deletes() replaces it with the listing taken before the run,
    // which saves spelling out the whole tree in each row where nothing may go.
    const QStringList unchanged{"(unchanged)"};
    // Holds the cases a pattern could miss: a capital extension, a name without a dot, a hidden
    // file, a nested tree and an empty folder. "*.*" has to take them all, "noext" included.
    const QStringList mixed{"a.txt",   "B.TXT",        "noext", ".hidden",
                            "d/x.txt", "d/e/deep.bin", "empty/"};

    QTest::newRow("everything, nested and hidden")
        << mixed << QByteArrayList{"A:\\*.*"} << quiet << 0 << QStringList{};
    QTest::newRow("lower-case letter, forward slash")
        << mixed << QByteArrayList{"a:/*"} << quiet << 0 << QStringList{};
    // The pattern applies to the names in the root only: a.txt and B.TXT go, while d/x.txt stays
    // although its extension matches too.
    QTest::newRow("extension without regard to case")
        << mixed << QByteArrayList{"A:\\*.TXT"} << quiet << 0
        << QStringList{".hidden", "d/", "d/e/", "d/e/deep.bin", "d/x.txt", "empty/", "noext"};
    QTest::newRow("files only leaves folders whole")
        << mixed << QByteArrayList{"A:\\*.*"} << (quiet | FOF_FILESONLY) << 0
        << QStringList{"d/", "d/e/", "d/e/deep.bin", "d/x.txt", "empty/"};
    QTest::newRow("files only still takes a named folder")
        << mixed << QByteArrayList{"A:\\d"} << (quiet | FOF_FILESONLY) << 0
        << QStringList{".hidden", "B.TXT", "a.txt", "empty/", "noext"};
    // The folder holding the pattern is kept: everything in d goes, d/e with its file too, but
    // "d/" itself remains.
    QTest::newRow("pattern in a sub-folder")
        << mixed << QByteArrayList{"A:\\d\\*"} << quiet << 0
        << QStringList{".hidden", "B.TXT", "a.txt", "d/", "empty/", "noext"};
    // A wildcard without a match is a success. A plain name that is not there is
    // ERROR_FILE_NOT_FOUND, and a missing folder before the last part is ERROR_PATH_NOT_FOUND, as
    // the rows below ask.
    QTest::newRow("wildcard matching nothing")
        << mixed << QByteArrayList{"A:\\*.zip"} << quiet << 0 << unchanged;
    QTest::newRow("empty drive") << QStringList{} << QByteArrayList{"A:\\*.*"} << quiet << 0
                                 << QStringList{};
    QTest::newRow("empty list") << mixed << QByteArrayList{} << quiet << 0 << unchanged;
    QTest::newRow("missing name") << mixed << QByteArrayList{"A:\\nothing.txt"} << quiet
                                  << ERROR_FILE_NOT_FOUND << unchanged;
    QTest::newRow("missing folder")
        << mixed << QByteArrayList{"A:\\nope\\*.*"} << quiet << ERROR_PATH_NOT_FOUND << unchanged;
    QTest::newRow("file on the way")
        << mixed << QByteArrayList{"A:\\a.txt\\*"} << quiet << ERROR_PATH_NOT_FOUND << unchanged;
    QTest::newRow("drive without a root")
        << mixed << QByteArrayList{"Q:\\*.*"} << quiet << ERROR_PATH_NOT_FOUND << unchanged;
    // The ".." is refused as a bad parameter and not resolved, although the path it spells would
    // lead to a B that exists.
    QTest::newRow("climbing out") << mixed << QByteArrayList{"A:\\..\\B\\*.*"} << quiet
                                  << ERROR_INVALID_PARAMETER << unchanged;
    QTest::newRow("no drive letter")
        << mixed << QByteArrayList{"\\keep\\*.*"} << quiet << ERROR_INVALID_PARAMETER << unchanged;
    // The bare root is denied, unlike "A:\*.*", which empties the drive and keeps its folder.
    QTest::newRow("the root itself is kept")
        << mixed << QByteArrayList{"A:\\"} << quiet << ERROR_ACCESS_DENIED << unchanged;
    // The name that fails comes first, so the row shows both that the run goes on to the next name
    // and that the later success does not hide the earlier error.
    QTest::newRow("one name fails, the other is done")
        << mixed << QByteArrayList{"Q:\\*.*", "A:\\*.*"} << quiet << ERROR_PATH_NOT_FOUND
        << QStringList{};
}

void TestDeleteEngine::deletes()
{
    QFETCH(QStringList, tree);
    QFETCH(QByteArrayList, names);
    QFETCH(int, flags);
    QFETCH(int, result);
    QFETCH(QStringList, remaining);

    makeTree(a(), tree);
    const QStringList before = listing(a());
    const QByteArray otherDrive = fingerprint(b());

    const auto ran =
        runOperation(m_scratch->drives(), {.from = names, .flags = static_cast<WORD>(flags)});
    QCOMPARE(ran.result, result);
    QCOMPARE(listing(a()), remaining == QStringList{"(unchanged)"} ? before : remaining);
    // listing() gives an empty list for a missing folder too, so only this check shows that the
    // drive's own folder survived a delete of everything.
    QVERIFY(fs::is_directory(a()));
    QCOMPARE(fingerprint(b()), otherDrive);
    // Holds for the failing rows as well: the aborted flag reports a cancelled run, not an error.
    QCOMPARE(ran.aborted, FALSE);
}

void TestDeleteEngine::unknownOperations_data()
{
    QTest::addColumn<uint>("function");
    QTest::newRow("zero") << 0u;
    QTest::newRow("unknown") << 17u;
}

void TestDeleteEngine::unknownOperations()
{
    QFETCH(uint, function);
    makeTree(a(), {"f", "d/g"});
    const QByteArray before = fingerprint(a());
    // Asks only that some error comes back, not which one. A target is given too, so the refusal
    // cannot be put down to a missing destination.
    QVERIFY(
        runOperation(m_scratch->drives(), {.func = function, .from = {"A:\\*.*"}, .to = {"B:\\"}})
            .result != 0);
    QCOMPARE(fingerprint(a()), before);
}

void TestDeleteEngine::linksAreRemovedNotFollowed_data()
{
    // The rows are made before init() has created the drives, so their paths are not known yet.
    // $OUT, $A and $B hold their places until the test fills them in.
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("remaining");

    QTest::newRow("link to a folder outside")
        << QStringList{"out -> $OUT", "f"} << QByteArray("A:\\*.*") << 0 << QStringList{};
    QTest::newRow("link to a file outside")
        << QStringList{"secret -> $OUT/secret.txt"} << QByteArray("A:\\*.*") << 0 << QStringList{};
    QTest::newRow("dangling link")
        << QStringList{"gone -> $OUT/missing", "f"} << QByteArray("A:\\*.*") << 0 << QStringList{};
    // Both links lead back to a folder above themselves: a walk that followed them would come
    // round to the same entries again.
    QTest::newRow("link to the drive root") << QStringList{"root -> $A", "sub/up -> ..", "sub/f"}
                                            << QByteArray("A:\\*.*") << 0 << QStringList{};
    QTest::newRow("link to another drive")
        << QStringList{"other -> $B"} << QByteArray("A:\\*.*") << 0 << QStringList{};
    // The link is the last part of the name, so the link itself goes. The last row has it in the
    // middle of the path, where it would have to be followed, and that is denied.
    QTest::newRow("link named directly")
        << QStringList{"out -> $OUT", "f"} << QByteArray("A:\\out") << 0 << QStringList{"f"};
    QTest::newRow("link deep inside")
        << QStringList{"d/e/out -> $OUT", "d/e/f"} << QByteArray("A:\\d") << 0 << QStringList{};
    QTest::newRow("link on the way is not taken")
        << QStringList{"out -> $OUT"} << QByteArray("A:\\out\\*.*") << ERROR_ACCESS_DENIED
        << QStringList{"out@"};
}

void TestDeleteEngine::linksAreRemovedNotFollowed()
{
    QFETCH(QStringList, tree);
    QFETCH(QByteArray, name);
    QFETCH(int, result);
    QFETCH(QStringList, remaining);

    // Lies beside A and B, not inside either, so anything missing from it afterwards was reached
    // through a link.
    const fs::path outside = m_scratch->root() / "outside";
    makeTree(outside, {"secret.txt", "sub/deeper/file", ".dot"});
    tree.replaceInStrings("$OUT", QString::fromStdString(outside.string()));
    tree.replaceInStrings("$A", QString::fromStdString(a().string()));
    tree.replaceInStrings("$B", QString::fromStdString(b().string()));
    // Has to come after the replacements, since the links are created with the text of their
    // targets just as it stands in the list.
    makeTree(a(), tree);
    const QByteArray outsideBefore = fingerprint(outside);
    const QByteArray otherDrive = fingerprint(b());

    QCOMPARE(runOperation(m_scratch->drives(), {.from = {name}}).result, result);
    QCOMPARE(listing(a()), remaining);
    QCOMPARE(fingerprint(outside), outsideBefore);
    QCOMPARE(fingerprint(b()), otherDrive);
}

void TestDeleteEngine::mountPointsAreNotEntered_data()
{
    QTest::addColumn<bool>("tmpfs");
    QTest::addColumn<QByteArray>("name");

    // The two kinds differ in what gives them away: a bind mount of a folder from the same
    // filesystem keeps the device number of its surroundings, while a tmpfs has its own. Comparing
    // device numbers alone would miss the first.
    for (const bool tmpfs : {false, true}) {
        const char *kind = tmpfs ? "other filesystem" : "bind mount";
        QTest::addRow("%s inside a match", kind) << tmpfs << QByteArray("A:\\*.*");
        QTest::addRow("%s on the way", kind) << tmpfs << QByteArray("A:\\sub\\mnt\\*.*");
        QTest::addRow("%s named", kind) << tmpfs << QByteArray("A:\\sub\\mnt");
    }
}

void TestDeleteEngine::mountPointsAreNotEntered()
{
    QFETCH(bool, tmpfs);
    QFETCH(QByteArray, name);
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");

    const fs::path source = m_scratch->root() / "mounted";
    fs::create_directories(source);
    makeTree(a(), {"sub/mnt/", "sub/f", "g"});
    testing::ScopedMount mount(source, a() / "sub" / "mnt", tmpfs ? "1m" : nullptr);
    QVERIFY(mount.ok());
    // Filled only after mounting, so the files belong to what is mounted. Made earlier, they would
    // lie hidden beneath the mount.
    makeTree(a() / "sub" / "mnt", {"precious.txt", "inner/file"});
    const QByteArray mountedBefore = fingerprint(a() / "sub" / "mnt");

    const auto ran = runOperation(m_scratch->drives(), {.from = {name}});
    QCOMPARE(ran.result, ERROR_ACCESS_DENIED);
    // With the wildcard, "sub" stays as well because it still holds the mount point, but it is not
    // counted as a second failure: the report names only the cause.
    QCOMPARE(ran.report.failureCount, 1u);
    QCOMPARE(failureLine(ran.report.failures.at(0)),
             QStringLiteral("A:\\sub\\mnt: another filesystem is mounted here"));
    QCOMPARE(fingerprint(a() / "sub" / "mnt"), mountedBefore);
    QVERIFY(fs::exists(a() / "sub" / "mnt" / "precious.txt"));
    // The rest of a wildcard's matches still go.
    if (name == "A:\\*.*") {
        QVERIFY(!fs::exists(a() / "g"));
        QVERIFY(!fs::exists(a() / "sub" / "f"));
    }
}

namespace {

// Sets chattr's mark `flag` (FS_IMMUTABLE_FL, FS_APPEND_FL) on `path`.
bool mark(const fs::path &path, int flag)
{
    // O_NOFOLLOW makes the open fail on a link, so the mark cannot land on its target. O_NONBLOCK
    // keeps the open from waiting on a pipe without a writer.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    int flags = 0;
    // Reads the present flags and adds the new one, because FS_IOC_SETFLAGS replaces the whole
    // set. The comma expression does the adding before the second ioctl. If the open or either
    // ioctl fails, the result is false.
    return fd && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags |= flag, ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0);
}

} // namespace

void TestDeleteEngine::markedEntriesSayWhatToDo_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("marked"); // relative to A, empty for A itself
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("line"); // the details' line of what stays
    QTest::addColumn<QStringList>("remaining");

    const QString immutable = "marked unchangeable (immutable): clear the mark with chattr -i and "
                              "try again";
    const QString appendOnly = "marked append-only: clear the mark with chattr -a and try again";
    const QString inImmutable = "in a folder marked unchangeable (immutable): clear the folder's "
                                "mark with chattr -i and try again";
    const QString inAppendOnly =
        "in a folder marked append-only: clear the folder's mark with chattr -a and try again";
    const QStringList tree{"x", "d/y", "other.txt"};
    QTest::newRow("immutable file")
        << tree << "x" << int(FS_IMMUTABLE_FL) << "A:\\x: " + immutable << QStringList{"x"};
    QTest::newRow("append-only file")
        << tree << "x" << int(FS_APPEND_FL) << "A:\\x: " + appendOnly << QStringList{"x"};
    // Removing y changes the folder d, so the mark on d is what refuses it. The line therefore
    // names y, the entry that could not go, but speaks of the folder's mark.
    QTest::newRow("file in an immutable folder")
        << tree << "d" << int(FS_IMMUTABLE_FL) << "A:\\d\\y: " + inImmutable
        << QStringList{"d/", "d/y"};
    QTest::newRow("file in an append-only folder")
        << tree << "d" << int(FS_APPEND_FL) << "A:\\d\\y: " + inAppendOnly
        << QStringList{"d/", "d/y"};
    // Nothing inside can fail here, so the marked folder is itself the entry that is refused, and
    // the line speaks of its own mark.
    QTest::newRow("empty immutable folder")
        << QStringList{"e/", "other.txt"} << "e" << int(FS_IMMUTABLE_FL) << "A:\\e: " + immutable
        << QStringList{"e/"};
    QTest::newRow("immutable drive") << QStringList{"x"} << "" << int(FS_IMMUTABLE_FL)
                                     << "A:\\x: " + inImmutable << QStringList{"x"};
}

// A mark (chattr +i, +a) keeps an entry from root too; "permission denied"
// would send the person to chmod, which does not help.
void TestDeleteEngine::markedEntriesSayWhatToDo()
{
    QFETCH(QStringList, tree);
    QFETCH(QString, marked);
    QFETCH(int, flag);
    QFETCH(QString, line);
    QFETCH(QStringList, remaining);
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    // A real filesystem, for what only one keeps: chattr's marks.
    const testing::Ext4Image image(m_scratch->root() / "a.img");
    const testing::Ext4Mount drive(image, a());
    QVERIFY2(image.ok() && drive.ok(), "mke2fs or a loop mount failed");
    // mke2fs creates this folder in every new ext4 filesystem; left there it would be one more
    // match and would upset the expected listing.
    fs::remove_all(a() / "lost+found");
    makeTree(a(), tree);
    const fs::path target = a() / marked.toStdString();
    QVERIFY(mark(target, flag));
    // Declared after drive and so run before drive is destroyed, while the marked entry can still
    // be reached. It also runs when a check below returns early.
    const auto unmark = qScopeGuard([&] {
        const UniqueFd fd(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        int none = 0;
        ::ioctl(fd.get(), FS_IOC_SETFLAGS, &none);
    });

    // The letter goes to the filesystem now at A.
    const SandboxDriveTable drives(m_scratch->root().string());
    const auto ran = runOperation(drives, {.from = {"A:\\*.*"}});
    QCOMPARE(ran.result, ERROR_ACCESS_DENIED);
    QCOMPARE(ran.report.failureCount, 1u);
    QCOMPARE(failureLine(ran.report.failures.at(0)), line);
    QCOMPARE(listing(a()), remaining);
}

void TestDeleteEngine::replacedDriveIsRefused()
{
    makeTree(a(), {"old.txt"});
    // Renamed and not removed: as long as the old folder exists, the new one cannot be given the
    // same inode number, so the two can be told apart by identity although both have been called
    // A.
    fs::rename(a(), m_scratch->root() / "A.old");
    makeTree(a(), {"new.txt", "d/x"});
    const QByteArray newBefore = fingerprint(a());

    // The folder now called A is not the one the scratch drives were made with. The run answers as
    // if the path were missing, and the checks below show that neither folder lost anything.
    QCOMPARE(runOperation(m_scratch->drives(), {.from = {"A:\\*.*"}}).result, ERROR_PATH_NOT_FOUND);
    QCOMPARE(fingerprint(a()), newBefore);
    QVERIFY(fs::exists(m_scratch->root() / "A.old" / "old.txt"));
}

void TestDeleteEngine::permissions_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("locked"); // relative to A, empty for A itself
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("remaining");

    // Removing a name needs write permission on the folder that holds it, not on the entry. So the
    // 0444 file goes, while files of mode 0644 in a 0555 folder stay.
    QTest::newRow("read-only file in a writable folder goes")
        << QStringList{"r.txt", "d/"} << "r.txt" << 0444 << 0 << QStringList{};
    QTest::newRow("read-only folder keeps what is in it")
        << QStringList{"ro/f", "ro/g", "w.txt"} << "ro" << 0555 << ERROR_ACCESS_DENIED
        << QStringList{"ro/", "ro/f", "ro/g"};
    // The folder's own mode matters only for what is inside. It is empty, and A is writable, so it
    // goes.
    QTest::newRow("empty read-only folder goes")
        << QStringList{"ro/", "w.txt"} << "ro" << 0555 << 0 << QStringList{};
    // Mode 0300 allows changing the folder but not listing it: the run cannot learn the name "f",
    // so the folder stays with what it holds.
    QTest::newRow("unreadable folder stays") << QStringList{"nr/f", "x"} << "nr" << 0300
                                             << ERROR_ACCESS_DENIED << QStringList{"nr/", "nr/f"};
    // Only A itself is locked. The folder d keeps its usual mode, so d/g goes, while d and f,
    // entries of A, stay.
    QTest::newRow("read-only drive")
        << QStringList{"f", "d/g"} << "" << 0555 << ERROR_ACCESS_DENIED << QStringList{"d/", "f"};
}

// Root may delete anything, so the run happens in a child that has become nobody.
void TestDeleteEngine::permissions()
{
    QFETCH(QStringList, tree);
    QFETCH(QString, locked);
    QFETCH(int, mode);
    QFETCH(int, result);
    QFETCH(QStringList, remaining);
    const uid_t nobody = 65534;

    makeTree(a(), tree);
    // A temporary folder is open to its owner alone; the child needs to pass through it to reach
    // the drives.
    fs::permissions(m_scratch->root(), fs::perms(0755));
    for (auto &entry : fs::recursive_directory_iterator(m_scratch->root()))
        QCOMPARE(::lchown(entry.path().c_str(), nobody, nobody), 0);
    QCOMPARE(::lchown(m_scratch->root().c_str(), nobody, nobody), 0);
    QCOMPARE(::chmod((a() / locked.toStdString()).c_str(), static_cast<mode_t>(mode)), 0);

    // The child's result comes back through this pipe. Checks made in the child would be recorded
    // in its own copy of the test and lost.
    int channel[2];
    QCOMPARE(::pipe(channel), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(channel[0]);
        // Stays -1 if the child cannot change its identity, which the parent reports as such and
        // does not take for a result of the delete.
        int code = -1;
        // The user is changed last: once it is no longer root, the process may not change its
        // groups. The extra groups are dropped too, or they could still grant access.
        if (::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0) {
            code = runOperation(m_scratch->drives(), {.from = {"A:\\*.*"}}).result;
        }
        const ssize_t written = ::write(channel[1], &code, sizeof code);
        ::_exit(written == sizeof code ? 0 : 1);
    }
    ::close(channel[1]);
    int code = -2;
    // The parent has closed its own writing end, so if the child dies without writing, this
    // returns 0 and does not wait for ever. The size check below then fails.
    const ssize_t got = ::read(channel[0], &code, sizeof code);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    QCOMPARE(got, ssize_t(sizeof code));
    QVERIFY2(code != -1, "could not become nobody");
    QCOMPARE(code, result);
    // Listed by the parent, which has kept its rights and so can look into the folder that the
    // child could not read.
    QCOMPARE(listing(a()), remaining);
}

namespace {

void touchAt(int dirFd, const char *name)
{
    UniqueFd fd(::openat(dirFd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    QVERIFY(fd.valid());
}

// `depth` folders "d" nested below dir; every `sideEvery` levels also a file and
// a side folder holding one, read before or after "d" as the directory orders them.
void makeChain(const fs::path &dir, int depth, int sideEvery)
{
    // Each step works relative to the descriptor of the current folder. A full path would pass the
    // system's length limit after some two thousand levels of "/d".
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(fd.valid());
    for (int i = 0; i < depth; ++i) {
        // True at level 0 whatever the spacing, so every chain has "f" and "side/g" at its top.
        // With depth 300 and spacing 1000 that is the only place; with spacing 1 they are on every
        // level.
        if (i % sideEvery == 0) {
            touchAt(fd.get(), "f");
            QCOMPARE(::mkdirat(fd.get(), "side", 0755), 0);
            touchAt(fd.get(), "side/g");
        }
        QCOMPARE(::mkdirat(fd.get(), "d", 0755), 0);
        // The next folder is opened through the old descriptor before the assignment closes that
        // one, so two are open at most, however deep the chain.
        fd = UniqueFd(::openat(fd.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(fd.valid());
    }
    touchAt(fd.get(), "leaf");
}

fs::path chainPath(fs::path p, int levels)
{
    // With levels 0 the path comes back unchanged. The result is an ordinary path, so it suits a
    // few hundred levels but not the depth that veryDeepTree() builds.
    for (int i = 0; i < levels; ++i)
        p /= "d";
    return p;
}

} // namespace

// Far deeper than descriptors or a call stack would allow one per level.
void TestDeleteEngine::veryDeepTree()
{
    // tmpfs builds the tree fastest; the walk does not care where it is.
    QTemporaryDir shm(QFileInfo::exists("/dev/shm") ? "/dev/shm/brelvox-deep-XXXXXX" : QString());
    QVERIFY(shm.isValid());
    const fs::path root = shm.path().toStdString();
    fs::create_directories(root / "A");
    makeChain(root / "A", 100000, 997);
    // A failed check inside makeChain() returns from that function only. Without this test the run
    // would go on with a tree shallower than intended and could pass.
    if (QTest::currentTestFailed())
        return;
    SandboxDriveTable drives(root.string());
    const int fdsBefore = openFdCount();

    QCOMPARE(runOperation(drives, {.from = {"A:\\*.*"}}).result, 0);
    QCOMPARE(listing(root / "A"), QStringList{});
    QCOMPARE(openFdCount(), fdsBefore);
}

// A folder that cannot go, deep below a folder whose stream had to be closed
// and read again, is not walked into a second time: the run ends.
void TestDeleteEngine::deepTreeWithAStuckEntry()
{
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    makeChain(a(), 400, 1000);
    // A side branch at level 10: here "x" and the main chain's next "d" lie next to each other,
    // and only the branch ends in something that cannot go.
    const fs::path stuckParent = chainPath(a(), 10) / "x";
    fs::create_directories(stuckParent);
    makeChain(stuckParent, 300, 1000);
    const fs::path mountPoint = chainPath(stuckParent, 300) / "mnt";
    fs::create_directories(mountPoint);
    const fs::path source = m_scratch->root() / "mounted";
    makeTree(source, {"precious"});
    testing::ScopedMount mount(source, mountPoint);
    QVERIFY(mount.ok());

    QCOMPARE(runOperation(m_scratch->drives(), {.from = {"A:\\*.*"}}).result, ERROR_ACCESS_DENIED);
    QVERIFY(fs::exists(mountPoint / "precious"));
    // Level 11 is the main chain's first folder past the branch. Levels 1 to 10 must stay because
    // they lead to the mount point.
    QVERIFY(!fs::exists(chainPath(a(), 11))); // the main chain went
    // This file lay right beside the mount point, so even in the deepest folder that stays, the
    // rest was removed.
    QVERIFY(!fs::exists(chainPath(stuckParent, 300) / "leaf"));
    QVERIFY(!fs::exists(a() / "f"));
}

void TestDeleteEngine::movedInWhileTheRunGoesOn_data()
{
    QTest::addColumn<QString>("from"); // "deep": from the tree being deleted; else below B
    QTest::addColumn<QString>("to");   // below A
    QTest::newRow("from deep in the tree into the root") << "deep"
                                                         << "MOVED";
    QTest::newRow("from another drive into the root") << "keep"
                                                      << "MOVED";
    QTest::newRow("from another drive into a folder being emptied") << "keep"
                                                                    << "tree/MOVED";
}

// A folder moved in after the listing that would have shown it was read: the
// run looks again and deletes it too, or says it failed; never success with
// something left.
void TestDeleteEngine::movedInWhileTheRunGoesOn()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    for (int k = 0; k < 5; ++k)
        makeTree(a() / "tree" / ("k" + std::to_string(k)), {"f", "d/d/g", "d/d/d/h"});
    makeFile(a() / "tree" / "first");
    const fs::path target = a() / to.toStdString();
    bool moved = false;
    testing::StepHook hook([&](std::uint64_t done, std::string_view) {
        if (done != 1)
            return;
        // One item has gone, so every folder of the tree is still there.
        for (int k = 0; k < 5 && !moved; ++k) {
            const fs::path source = from == "deep"
                                        ? a() / "tree" / ("k" + std::to_string(k)) / "d" / "d"
                                        : b() / from.toStdString();
            // One rename moves the whole subtree at once, which works from B too because both
            // drives lie below the same scratch root. The loop stops at the first that succeeds,
            // since the target name can be taken only once.
            moved = ::rename(source.c_str(), target.c_str()) == 0;
        }
    });
    const int result = runOperation(m_scratch->drives(), {.from = {"A:\\*.*"}}, &hook).result;
    // Without this the test would pass as a plain delete when no rename had worked.
    QVERIFY(moved);
    QCOMPARE(listing(a()), QStringList{});
    QCOMPARE(result, 0);
}

void TestDeleteEngine::folderSwappedDuringTheRun_data()
{
    QTest::addColumn<bool>("toLink");
    QTest::newRow("for another folder") << false;
    QTest::newRow("for a link out of the drive") << true;
}

// A folder on the path the walk holds is swapped as soon as the first item
// goes: whatever took its place is not touched. The other folder has the
// same names all the way down, so only its identity tells it apart.
void TestDeleteEngine::folderSwappedDuringTheRun()
{
    QFETCH(bool, toLink);
    const fs::path outside = m_scratch->root() / "outside";
    makeTree(outside, {"secret.txt", "sub/file"});
    const QByteArray outsideBefore = fingerprint(outside);
    fs::create_directories(a() / "top");
    makeChain(a() / "top", 300, 1000);
    // Five levels below "top", well above the leaf at level 300, so the walk has already gone
    // through it when the swap happens.
    const fs::path swapped = chainPath(a() / "top", 5);

    // The engine is called directly here and not through runOperation(), so the test can look at
    // the full FileError and not just at a result code.
    UniqueFd rootFd = m_scratch->drives().openRoot('A');
    QVERIFY(rootFd.valid());
    const auto root = identityOf(rootFd.get());
    QVERIFY(root);

    bool done = false;
    QByteArray replacement;
    testing::StepHook swap([&](std::uint64_t, std::string_view name) {
        // The replacement chain has a "leaf" of its own; the flag keeps the swap from happening a
        // second time, should the walk ever get there.
        if (done || name != "leaf")
            return;
        done = true;
        // The old folder is moved, not deleted: descriptors open in it stay valid, but the path
        // through "top" no longer leads to it.
        fs::rename(swapped, a() / "moved");
        if (toLink) {
            fs::create_symlink(outside, swapped);
        } else {
            fs::create_directories(swapped);
            // 300 less the 5 levels above gives 295, so the replacement reaches exactly as deep as
            // the original. With spacing 1 it has files on every level, and the loss of any one
            // would change its fingerprint.
            makeChain(swapped, 295, 1);
            replacement = fingerprint(swapped);
        }
    });
    RunProgress progress(swap);
    DeleteEngine engine(*root, false, nullptr, &progress, "A:");
    const FileError error = engine.removeMatch(rootFd.get(), "top", false, "top");
    QVERIFY(done);
    QCOMPARE(fingerprint(outside), outsideBefore);
    if (toLink)
        QVERIFY(fs::is_symlink(swapped));
    else
        QCOMPARE(fingerprint(swapped), replacement);
    QCOMPARE(error.fault, FileFault::Swapped);
    // The error names the match that was asked for, not the folder deep inside where the swap was
    // noticed.
    QCOMPARE(error.where, "A:");
    QCOMPARE(error.entry, "top");
    QCOMPARE(shellResult(error), ERROR_ACCESS_DENIED);
}

void TestDeleteEngine::confirmation_data()
{
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("asked");

    // The count is of matches, not of everything below them: "one", "two" and ".three" make 3, and
    // two/x is not counted.
    QTest::newRow("No deletes nothing")
        << false << 0 << "Are you sure you want to permanently delete these 3 items?";
    QTest::newRow("Yes deletes") << true << 0
                                 << "Are you sure you want to permanently delete these 3 items?";
    QTest::newRow("trash asks about the trash")
        << false << int(FOF_ALLOWUNDO)
        << "Are you sure you want to move these 3 items to the trash?";
}

void TestDeleteEngine::confirmation()
{
    QFETCH(bool, answerYes);
    QFETCH(int, flags);
    QFETCH(QString, asked);

    makeTree(a(), {"one", "two/x", ".three"});
    const QByteArray before = fingerprint(a());
    QWidget owner;
    owner.show();
    // The shell interface takes a window handle, so the widget is entered in the table for the
    // run. It is taken out again before the checks, because a failed one returns at once and would
    // leave the entry behind.
    const HWND h = handles().windows.add(QPointer<QWidget>(&owner));

    QString text;
    QWidget *parent = nullptr;
    ModalWatcher watcher([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        // Read before the click, which ends the question and with it the life of the box; the
        // checks run only after the operation has returned.
        text = box->text();
        parent = box->parentWidget();
        box->button(answerYes ? QMessageBox::Yes : QMessageBox::No)->click();
        return true;
    });
    // FOF_NOCONFIRMATION is left out so that the question appears, and FOF_SILENT keeps the
    // progress window from being the modal window instead.
    const auto ran = runOperation(
        m_scratch->drives(),
        {.from = {"A:\\*.*"}, .flags = static_cast<WORD>(FOF_SILENT | flags), .owner = h});
    const int result = ran.result;
    handles().windows.remove(h);

    QVERIFY(watcher.acted());
    QCOMPARE(text, asked);
    QCOMPARE(parent, &owner);
    if (answerYes) {
        QCOMPARE(result, 0);
        QCOMPARE(ran.aborted, FALSE);
        QCOMPARE(listing(a()), QStringList{});
    } else {
        QCOMPARE(result, ERROR_CANCELLED);
        QCOMPARE(ran.aborted, TRUE);
        QCOMPARE(fingerprint(a()), before);
    }
}

void TestDeleteEngine::cancelFromProgressWindow()
{
    const int folders = 20, files = 50;
    for (int d = 0; d < folders; ++d) {
        const fs::path dir = a() / ("d" + std::to_string(d));
        fs::create_directories(dir);
        UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int f = 0; f < files; ++f)
            touchAt(fd.get(), ("f" + std::to_string(f)).c_str());
    }
    // 20 folders with 50 files each: 1020 entries. Holding the run at item 300 must leave 720 of
    // them.
    const qsizetype total = listing(a()).size();
    QWidget owner;
    owner.show();
    const HWND h = handles().windows.add(QPointer<QWidget>(&owner));

    QString title;
    QWidget *parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    testing::StepHold hold;
    hold.holdAt(300);
    // The window's properties are copied while the run is held, since the dialog no longer exists
    // when they are compared.
    const testing::CancelWhenHeld canceller(hold, [&](QProgressDialog *dialog) {
        title = dialog->windowTitle();
        parent = dialog->parentWidget();
        modality = dialog->windowModality();
    });
    // Neither FOF_SILENT nor a question: the progress window is the only one, and it has to appear
    // for Cancel to be pressed.
    const auto ran = runOperation(m_scratch->drives(),
                                  {.from = {"A:\\*.*"},
                                   .flags = FOF_NOCONFIRMATION | FOF_SIMPLEPROGRESS,
                                   .owner = h,
                                   .title = "Brelvox in Action..."},
                                  &hold);
    const int result = ran.result;
    handles().windows.remove(h);

    // Checked first, because a run that was never held would make the failures below misleading.
    QVERIFY2(canceller.pressed(), "the run was not held with its window up");
    QCOMPARE(result, ERROR_CANCELLED);
    QCOMPARE(ran.aborted, TRUE);
    QCOMPARE(title, QStringLiteral("Brelvox in Action..."));
    QCOMPARE(parent, &owner);
    QCOMPARE(modality, Qt::ApplicationModal);
    // The run stops at the item where Cancel found it.
    QCOMPARE(listing(a()).size(), total - 300);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

// A worker stuck in one call, as on a stalled device: the window still
// repaints and takes Cancel, says that it is stopping, and the run ends as
// soon as the call returns.
void TestDeleteEngine::stuckRunStaysResponsive()
{
    makeTree(a(), {"one", "two", "three/x"});
    QWidget owner;
    owner.show();
    const HWND h = handles().windows.add(QPointer<QWidget>(&owner));

    testing::StepHold hold;
    hold.holdAt(1);
    int ticks = 0;
    QString stopping;
    bool cancelEnabled = true;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        QProgressDialog *dialog = testing::shownProgressDialog();
        // Ticks count only while the window is up and the worker is held, so the numbers below do
        // not depend on how long either takes to come about.
        if (!dialog || !hold.held())
            return;
        // Timers run on the UI thread while the worker is held: it is alive.
        if (++ticks == 3)
            dialog->findChild<QPushButton *>()->click();
        // The click came at tick 3. The three further ticks show that the event loop still turns
        // after Cancel, and only then are the label and the button read.
        if (ticks == 6) {
            stopping = dialog->labelText();
            cancelEnabled = dialog->findChild<QPushButton *>()->isEnabled();
            tick.stop(); // counted: a tick after the release would race the worker waking
            hold.release();
        }
    });
    tick.start(1);
    const auto ran = runOperation(
        m_scratch->drives(), {.from = {"A:\\*.*"}, .flags = FOF_NOCONFIRMATION, .owner = h}, &hold);
    const int result = ran.result;
    handles().windows.remove(h);

    QCOMPARE(ticks, 6);
    QCOMPARE(stopping, QStringLiteral("Stopping..."));
    // Cancel has been taken, and the button says so by being disabled while the worker is still
    // stuck.
    QVERIFY(!cancelEnabled);
    QCOMPARE(result, ERROR_CANCELLED);
    QCOMPARE(ran.aborted, TRUE);
    // The tree has four entries, counting the folder "three". The item the worker was held at is
    // gone, and nothing after it was touched.
    QCOMPARE(listing(a()).size(), 3);
}

void TestDeleteEngine::trash_data()
{
    QTest::addColumn<bool>("homeOnOtherFilesystem");
    QTest::addColumn<bool>("sharedTrash");
    QTest::newRow("home trash on the drive's filesystem") << false << false;
    QTest::newRow("drive's own trash") << true << false;
    // The sticky .Trash that holds the user's folder is itself a match of "*.*".
    QTest::newRow("drive's shared trash is left") << true << true;
}

void TestDeleteEngine::trash()
{
    QFETCH(bool, homeOnOtherFilesystem);
    QFETCH(bool, sharedTrash);
    QTemporaryDir shm(QStringLiteral("/dev/shm/brelvox-home-XXXXXX"));
    const fs::path dataHome =
        homeOnOtherFilesystem ? fs::path(shm.path().toStdString()) : m_scratch->root() / "data";
    if (homeOnOtherFilesystem) {
        // The case needs two filesystems. If the device numbers are equal, the home trash would
        // serve the drive as well, and the row is skipped.
        struct stat here = {}, there = {};
        if (!shm.isValid() || ::stat(m_scratch->root().c_str(), &here) != 0 ||
            ::stat(dataHome.c_str(), &there) != 0 || here.st_dev == there.st_dev)
            QSKIP("no second filesystem for a home folder");
    }
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataHome.string()));
    // The environment belongs to the whole process, so the old value is put back on every way out,
    // a skip or failed check included.
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldDataHome); });

    if (sharedTrash) {
        fs::create_directories(a() / ".Trash");
        // The mode is set in a separate step because the mode of a newly created folder is cut
        // down by the umask.
        fs::permissions(a() / ".Trash", fs::perms::all | fs::perms::sticky_bit);
    }
    makeTree(a(), {"a.txt", "d/x", "sp ace"});
    const QByteArray folderBefore = fingerprint(a() / "d");
    const WORD flags = FOF_ALLOWUNDO | FOF_SILENT | FOF_NOCONFIRMATION;
    QCOMPARE(runOperation(m_scratch->drives(), {.from = {"A:\\*.*"}, .flags = flags}).result, 0);
    // A second file of the same name goes to the trash after the first, to show that it is stored
    // as "a.txt.2" and does not replace it.
    makeTree(a(), {"a.txt"});
    QCOMPARE(runOperation(m_scratch->drives(), {.from = {"A:\\a.txt"}, .flags = flags}).result, 0);

    const std::string uid = std::to_string(::getuid());
    // For user 1000 the places are "Trash" in the data home, ".Trash/1000" in the shared folder,
    // or ".Trash-1000" in the drive's root.
    const fs::path trash = !homeOnOtherFilesystem ? dataHome / "Trash"
                           : sharedTrash          ? a() / ".Trash" / uid
                                                  : a() / (".Trash-" + uid);
    // A trash on the drive is itself listed, so the listing is compared with its own part that
    // starts with ".Trash-" or ".Trash/". They are equal only if nothing else is left.
    QCOMPARE(listing(a()), homeOnOtherFilesystem
                               ? listing(a()).filter(QRegularExpression("^\\.Trash[-/]"))
                               : QStringList{});
    if (sharedTrash)
        QVERIFY(fs::status(a() / ".Trash").permissions() ==
                (fs::perms::all | fs::perms::sticky_bit));
    QCOMPARE(listing(trash / "files"), (QStringList{"a.txt", "a.txt.2", "d/", "d/x", "sp ace"}));
    QCOMPARE(fingerprint(trash / "files" / "d"), folderBefore);
    // One record for each item thrown away, not for each file: d/x has none, because it went along
    // with d. The second a.txt has a record under its new name.
    QCOMPARE(listing(trash / "info"), (QStringList{"a.txt.2.trashinfo", "a.txt.trashinfo",
                                                   "d.trashinfo", "sp ace.trashinfo"}));

    std::ifstream in(trash / "info" / "sp ace.trashinfo");
    const QString record =
        QString::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
    // A trash on the drive records the path relative to the drive's root, the home trash the full
    // one. Both are percent-encoded, so the space becomes %20, while slashes are kept as they are.
    const QString path = homeOnOtherFilesystem
                             ? QStringLiteral("sp%20ace")
                             : QString::fromUtf8(QUrl::toPercentEncoding(
                                   QByteArray::fromStdString((a() / "sp ace").string()), "/"));
    QVERIFY2(record.startsWith("[Trash Info]\nPath=" + path + "\nDeletionDate="),
             qPrintable(record));
    // The moment of deletion cannot be known beforehand, so only its form is checked.
    QVERIFY(
        QDateTime::fromString(record.section("DeletionDate=", 1).trimmed(), Qt::ISODate).isValid());
}

QTEST_MAIN(TestDeleteEngine)
#include "tst_delete_engine.moc"
