// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/uUtama.h"
#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/real_service.h"
#include "vcl/application.h"

#include "../support/birth_clock.h"
#include "../support/byte_tree.h"
#include "../support/modal_watcher.h"
#include "../support/observing_service.h"
#include "../support/privilege.h"
#include "../support/run_hold.h"
#include "../support/tree.h"
#include "../support/window_input.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testing::AsRoot;
using testing::byteListing;
using testing::kNobody;
using testing::leftFor;
using testing::MessageBoxWatcher;
using testing::ObservingService;
using testing::TreeBuilder;
using testing::treeListing;
namespace fs = std::filesystem;

namespace {

// What goes wrong with drive A. DriveFolderGone, DriveMountGone and DeviceReplaced strike after
// the window has listed the drive; the tree and mount faults are prepared before it starts;
// FileOpenElsewhere lasts through the clean itself. The data table carries the value as an int,
// cast back in the test.
enum class Fault {
    None,
    DriveFolderGone,
    DriveMountGone,
    DeviceReplaced,
    ReadOnlyTree,
    ReadOnlyMedium,
    PermissionDeniedDeep,
    OddNames,
    PathLongerThanPathMax,
    LinksOut,
    NestedMount,
    FileOpenElsewhere,
};

// Win32 error numbers, compared with what the shell's delete returned; 0 stands for success.
constexpr int ERROR_PATH_NOT_FOUND = 3;
constexpr int ERROR_ACCESS_DENIED = 5;
constexpr int ERROR_CANCELLED = 1223;

// The relative path of the innermost folder of a chain of folders named d: chainOf(3) is "d/d/d"
// and chainOf(0) is empty. It has to agree with what TreeBuilder's chain() makes from the same
// count and name.
std::string chainOf(int levels)
{
    std::string p;
    for (int i = 0; i < levels; ++i)
        p += (p.empty() ? "" : "/") + std::string("d");
    return p;
}

} // namespace

// The real window on a sandbox whose drives fail in the ways drives do:
// Clean shows its error box exactly when something the user asked to go
// stayed, and nothing outside the drives changes.
class tst_CleanFaults : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<vcl::TApplication> app;
    // Not owned: it points into the service handed to installService() and is good until cleanup()
    // installs nullptr in its place.
    ObservingService *observer = nullptr;
    // Shared between the test and the service, so a test can say at which item the run halts,
    // before or after start(). init() makes a new one, and a halt set by one row does not reach
    // the next.
    std::shared_ptr<testing::StepHold> hold = std::make_shared<testing::StepHold>();
    // Mount points in the order they were made. One that a test has already unmounted stays
    // listed; cleanup() tries it again and ignores the failure.
    std::vector<std::string> mounts;
    bool canMount = false;

    std::string root() const { return dir->path().toStdString(); }
    std::string drive(char letter) const { return root() + '/' + letter; }
    std::string outside() const { return root() + "/outside"; }

    // Takes root for this call alone. The filesystem is given to nobody with mode 0755, because
    // the test fills it and the program cleans it as that user. Only a mount that succeeded is
    // noted for cleanup().
    bool mountTmpfs(const std::string &at)
    {
        AsRoot asRoot;
        const std::string options =
            "size=64m,mode=0755,uid=" + std::to_string(kNobody) + ",gid=" + std::to_string(kNobody);
        if (!asRoot.ok() || ::mount("brelvox-test", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return false;
        mounts.push_back(at);
        return true;
    }

    // Without flags the system refuses to unmount a filesystem still in use, so no descriptor on
    // the drive may be open when this is called.
    bool unmount(const std::string &at)
    {
        AsRoot asRoot;
        return asRoot.ok() && ::umount2(at.c_str(), 0) == 0;
    }

    QByteArrayList listing(const std::string &path) const
    {
        AsRoot asRoot; // nobody cannot read a locked folder
        return byteListing(path);
    }

    // The plain pointer is taken before the service is moved away. The service has to be in place
    // before the form is made, so that the window works on the sandbox drives from the start.
    // Faults that hit a listed drive are applied after this call.
    void start()
    {
        auto observing = std::make_unique<ObservingService>(
            std::make_unique<platform::SandboxDriveTable>(root()), hold);
        observer = observing.get();
        platform::installService(std::move(observing));
        app = std::make_unique<vcl::TApplication>();
        app->CreateForm(MainForm);
        MainForm->Show();
    }

    QList<MessageBoxWatcher::Seen> clickClean()
    {
        MessageBoxWatcher watcher;
        return watcher.run([] { QTest::mouseClick(MainForm->btnClean, Qt::LeftButton); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        AsRoot asRoot;
        // Asked once for the whole run; rows that need a mount skip themselves when root cannot be
        // taken.
        canMount = asRoot.ok();
    }

    void init()
    {
        hold = std::make_shared<testing::StepHold>();
        // /dev/shm is kept in memory, so where it exists even the tree of 100,000 folders costs no
        // disk writes.
        dir = std::make_unique<QTemporaryDir>(QFileInfo::exists("/dev/shm")
                                                  ? QStringLiteral("/dev/shm/brelvox-clean-XXXXXX")
                                                  : QString());
        QVERIFY(dir->isValid());
        // QTemporaryDir opens its folder to the owner alone; 0755 lets other users enter and list
        // it too.
        QVERIFY(::chmod(dir->path().toLocal8Bit().constData(), 0755) == 0);
        // The common ground of the tests: A is an empty floppy for each test to fill, B is a
        // floppy with three entries (two folders and a file), and C is a fixed disk that no clean
        // may touch. The folder outside sits beside the drives and serves as target for links and
        // a bind mount, so a clean that leaves its drive changes it.
        QVERIFY(TreeBuilder(root())
                    .file("A.type", "floppy\n")
                    .file("B.type", "floppy\n")
                    .file("C.type", "fixed\n")
                    .file("A.label", "HOMEWORK\n")
                    .dir("A")
                    .file("B/GAMES/SAVE/SLOT1.SAV", "level 3")
                    .file("C/AUTOEXEC.BAT", "system")
                    .file("outside/secret.txt", "secret")
                    .file("outside/sub/deeper/file", "deep secret")
                    .ok());
    }

    void cleanup()
    {
        app.reset();
        MainForm = nullptr;
        observer = nullptr;
        platform::installService(nullptr);
        AsRoot asRoot;
        // Newest first, since a mount may lie inside an earlier one, as MNT could. MNT_DETACH
        // takes off even a mount still in use, which keeps the removal below from running into
        // mounted filesystems.
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        mounts.clear();
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root(), ec); it != fs::end(it);
             it.increment(ec)) {
            // Locked folders are opened up so they can be emptied. Links are passed over because
            // chmod follows them and would change the target. The folder gets its new mode before
            // increment() steps into it.
            if (it->is_directory(ec) && !it->is_symlink(ec))
                ::chmod(it->path().c_str(), 0755);
        }
        // asRoot lives to the end of the function, so where root could be taken the removal runs
        // with its rights.
        dir.reset();
    }

    void errorBoxExactlyWhenSomethingStays_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("cleanAll");
        QTest::addColumn<int>("result");      // what the shell's delete returned
        QTest::addColumn<QString>("details"); // the box's details, a pattern

        // The details are a regular expression, not plain text, because a fault can hit several
        // entries whose order and number are not fixed here. Rows with result 0 leave them empty:
        // no box is shown and nothing is matched.
        const auto row = [](const char *name, Fault f, bool all, int result,
                            const char *details = "") {
            QTest::newRow(name) << int(f) << all << result << QString(details);
        };
        const char *gone = "A: the drive is gone, or another one took its place: insert it "
                           "and try again";
        row("nothing wrong, the chosen drive", Fault::None, false, 0);
        row("nothing wrong, every drive", Fault::None, true, 0);
        row("drive folder gone", Fault::DriveFolderGone, true, ERROR_PATH_NOT_FOUND, gone);
        row("drive's mount gone", Fault::DriveMountGone, true, ERROR_PATH_NOT_FOUND, gone);
        row("device replaced by another", Fault::DeviceReplaced, true, ERROR_PATH_NOT_FOUND, gone);
        // One or more lines, each naming an entry of A without spaces in its path, such as
        // "A:\DIARY.TXT: permission denied".
        row("read-only folder tree", Fault::ReadOnlyTree, true, ERROR_ACCESS_DENIED,
            "(A:\\\\\\S+: permission denied\\n?)+");
        row("read-only medium", Fault::ReadOnlyMedium, true, ERROR_ACCESS_DENIED,
            "(A:\\\\\\S+: the drive is read-only\\n?)+");
        // Once the compiler has read the string, the group is an escaped backslash followed by the
        // letter d, not the class of digits: it stands for thirty folders named d. One line is
        // expected, for the file that could not go, and none for the folders that stay because of
        // it.
        row("permission denied deep down", Fault::PermissionDeniedDeep, true, ERROR_ACCESS_DENIED,
            "A:(\\\\d){30}\\\\LOCKED\\\\KEEP\\.TXT: permission denied");
        row("odd names", Fault::OddNames, false, 0);
        row("path longer than PATH_MAX", Fault::PathLongerThanPathMax, false, 0);
        row("links out of the drive", Fault::LinksOut, false, 0);
        row("another filesystem mounted inside", Fault::NestedMount, true, ERROR_ACCESS_DENIED,
            "A:\\\\MNT: another filesystem is mounted here");
        row("file open in another process", Fault::FileOpenElsewhere, false, 0);
    }

    void errorBoxExactlyWhenSomethingStays()
    {
        QFETCH(int, fault);
        QFETCH(bool, cleanAll);
        QFETCH(int, result);
        QFETCH(QString, details);
        const Fault f = Fault(fault);
        const bool mounting = f == Fault::DriveMountGone || f == Fault::DeviceReplaced ||
                              f == Fault::ReadOnlyMedium || f == Fault::NestedMount;
        if (mounting && !canMount)
            QSKIP("this machine does not let the test mount filesystems");
        // Root passes over permission bits, so the locked folders would be emptied and the row
        // would prove nothing.
        if ((f == Fault::ReadOnlyTree || f == Fault::PermissionDeniedDeep) && ::geteuid() == 0)
            QSKIP("permissions do not hold for root");

        const std::string a = drive('A');
        // The file goes into the bare folder before a filesystem covers it. When DriveMountGone
        // takes the mount away, the same path shows this file again, and the clean has to leave it
        // alone.
        if (f == Fault::DriveMountGone || f == Fault::DeviceReplaced ||
            f == Fault::ReadOnlyMedium) {
            QVERIFY(TreeBuilder(a).file("under/not-the-drive.txt", "under").ok());
            QVERIFY(mountTmpfs(a));
        }
        QByteArrayList kept; // what has to stay on A
        {
            TreeBuilder tree(a); // holds A open: gone before the drive is unmounted
            tree.file("DIARY.TXT", "Dear diary")
                .file("PHOTOS/2026/BEACH.JPG", QByteArray(4096, 'p'));
            tree.dir("EMPTY").file(".hidden", "x");
            switch (f) {
            // Removing an entry needs write permission on the folder that holds it. With 0555 on
            // each folder, the empty name being the drive's root, nothing can go and the whole
            // tree is expected back.
            case Fault::ReadOnlyTree:
                for (const char *folder : {"PHOTOS/2026", "PHOTOS", "EMPTY", ""})
                    tree.chmod(folder, 0555);
                break;
            case Fault::PermissionDeniedDeep:
                // LOCKED keeps KEEP.TXT, and a folder that is not empty cannot be removed, so the
                // thirty folders above it stay too. The rest of the drive has to go.
                tree.chain("", 30, "d").file(chainOf(30) + "/LOCKED/KEEP.TXT", "keep");
                tree.chmod(chainOf(30) + "/LOCKED", 0555);
                kept << QByteArray::fromStdString(chainOf(30) + "/LOCKED");
                break;
            case Fault::OddNames:
                // Each byte value a name can hold except the dot, the slash being the separator:
                // 253 files, among them control characters and bytes that are not valid UTF-8 on
                // their own.
                for (int c = 1; c < 256; ++c) {
                    if (c != '/' && c != '.')
                        tree.file(std::string("x") + char(c) + "y");
                }
                // 255 bytes is the usual limit for one name on Linux. The folder names are a
                // broken and a cut-off UTF-8 sequence, so a clean that turned names into text and
                // back would no longer find them.
                tree.file(std::string(255, '\xff')).dir("\xc3\x28/\xe2\x82");
                break;
            case Fault::PathLongerThanPathMax:
                // 24 names of 250 bytes with their separators make about 6000 bytes, past the 4096
                // of PATH_MAX. No single path reaches the bottom, so the tree has to be taken
                // folder by folder.
                tree.chain("long", 24, std::string(250, 'p'));
                break;
            case Fault::LinksOut:
                // Links to a folder, to a file, to nothing, to the drive's own root and to the
                // parent folder. The links themselves must go; following one would delete from
                // outside, from the sandbox around the drive, or run in a circle.
                tree.link("out", outside()).link("secret", outside() + "/secret.txt");
                tree.link("gone", outside() + "/missing").link("root", a).link("up", "..");
                break;
            case Fault::NestedMount:
                tree.dir("MNT");
                kept << "MNT";
                break;
            default:
                break;
            }
            QVERIFY(tree.ok());
        }
        if (f == Fault::ReadOnlyMedium) {
            AsRoot asRoot;
            // Made read-only after it was filled, since nothing could be written before otherwise.
            // The remount keeps the contents.
            QVERIFY(::mount(nullptr, a.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
        }
        if (f == Fault::NestedMount) {
            AsRoot asRoot;
            // Shows the outside folder under MNT as well, so a clean that crossed into the mount
            // would delete the outside files, and the comparison at the end would tell. It does
            // not go through mountTmpfs(), hence the separate note for cleanup().
            QVERIFY(::mount(outside().c_str(), (a + "/MNT").c_str(), nullptr, MS_BIND, nullptr) ==
                    0);
            mounts.push_back(a + "/MNT");
        }

        start();
        // Both filesystems come from mountTmpfs() with the same path, type and options; a later
        // birth time gives them something to be told apart by.
        if (f == Fault::DeviceReplaced)
            QVERIFY(testing::waitUntilBornLaterThan(a)); // the new device is born later
        // These strike between the listing of the drives and the click on Clean, as when a stick
        // is pulled or swapped while the window is open.
        switch (f) {
        case Fault::DriveFolderGone:
            fs::remove_all(a);
            break;
        case Fault::DriveMountGone:
            QVERIFY(unmount(a));
            break;
        case Fault::DeviceReplaced:
            QVERIFY(unmount(a));
            QVERIFY(mountTmpfs(a));
            QVERIFY(TreeBuilder(a).file("STRANGER.TXT", "another stick").ok());
            break;
        default:
            break;
        }
        // Taken after the fault, so it is what the clean will meet: for a lost mount the files
        // underneath, for a replaced device the stranger's file.
        const QByteArrayList before = listing(a);
        QByteArrayList expected;
        // Three outcomes: where the drive is gone or refuses all writing, everything found has to
        // stay; where a part is held back, leftFor() works out the remainder from the entries in
        // kept; otherwise the list stays empty and so must the drive.
        if (result == ERROR_PATH_NOT_FOUND || f == Fault::ReadOnlyTree ||
            f == Fault::ReadOnlyMedium)
            expected = before;
        else if (!kept.isEmpty())
            expected = leftFor(before, kept, true);
        const QStringList outsideBefore = treeListing(QString::fromStdString(outside()));
        const QStringList b = treeListing(QString::fromStdString(drive('B')));
        const QStringList c = treeListing(QString::fromStdString(drive('C')));

        // Another process holds a file of the drive open through the clean.
        int ready[2] = {-1, -1}, go[2] = {-1, -1};
        pid_t holder = -1;
        // Linux lets a file be deleted while a process has it open, so this row expects success.
        // Two pipes keep the processes in step: ready reports that the file is open, go tells the
        // child to end.
        if (f == Fault::FileOpenElsewhere) {
            QCOMPARE(::pipe(ready), 0);
            QCOMPARE(::pipe(go), 0);
            // Built before the fork, so the child needs no memory allocation. It makes plain
            // system calls and leaves through _exit(), which runs no destructors: a normal exit
            // could take Qt and the temporary folder down under the parent.
            const std::string file = a + "/DIARY.TXT";
            holder = ::fork();
            QVERIFY(holder >= 0);
            if (holder == 0) {
                const int fd = ::open(file.c_str(), O_RDONLY);
                char c = fd >= 0 ? 'r' : 'x';
                if (::write(ready[1], &c, 1) == 1)
                    (void)!::read(go[0], &c, 1);
                ::_exit(0);
            }
            char state = 0;
            // Waits until the child has tried to open the file, so the clean cannot start too
            // early. An x means the open failed, and the next check reports it.
            QCOMPARE(::read(ready[0], &state, 1), ssize_t(1));
            QCOMPARE(state, 'r');
        }

        if (cleanAll)
            QTest::mouseClick(MainForm->cbxCleanAll, Qt::LeftButton);
        const auto boxes = clickClean();
        // Let go after the clean has returned, so the file was open all the way through; waitpid()
        // then collects the child.
        if (holder > 0) {
            (void)!::write(go[1], "g", 1);
            ::waitpid(holder, nullptr, 0);
            for (const int fd : {ready[0], ready[1], go[0], go[1]})
                ::close(fd);
        }

        // Cleaning every drive is still a single file operation, so one entry is expected with or
        // without cleanAll.
        QCOMPARE(observer->fileOps.size(), std::size_t(1));
        QCOMPARE(observer->fileOps[0].result, result);
        // A drive that fails is not a run the user cancelled: the flag stays FALSE even when the
        // result is an error.
        QCOMPARE(observer->fileOps[0].aborted, platform::FALSE);
        QCOMPARE(boxes.size(), result == 0 ? 0 : 1);
        if (!boxes.isEmpty()) {
            QCOMPARE(boxes[0].text, "Error while cleaning floppy drive !!");
            QCOMPARE(boxes[0].title, "Error");
            QCOMPARE(boxes[0].icon, QMessageBox::Critical);
            // Anchored, so the whole text has to match: a further line about an entry the row does
            // not expect fails the test.
            const QRegularExpression pattern(QRegularExpression::anchoredPattern(details));
            QVERIFY2(pattern.match(boxes[0].details).hasMatch(), qPrintable(boxes[0].details));
        }
        QCOMPARE(listing(a), expected);
        QCOMPARE(treeListing(QString::fromStdString(outside())), outsideBefore);
        // With every drive chosen, B has to be empty even when A failed, so the run must go on to
        // the next drive. With one drive chosen, B stays as it was.
        QCOMPARE(treeListing(QString::fromStdString(drive('B'))), cleanAll ? QStringList{} : b);
        QCOMPARE(treeListing(QString::fromStdString(drive('C'))), c);
    }

    // 100,000 folders deep: the clean copes, shows no box and leaves nothing.
    void hundredThousandLevels()
    {
        QElapsedTimer clock;
        clock.start();
        // The innermost path would be about 200,000 characters long, so like the row beyond
        // PATH_MAX this tree cannot be reached by one path, and here the depth itself is the load.
        QVERIFY(TreeBuilder(drive('A')).chain("", 100000, "d").ok());
        // restart() returns the time so far and begins again, so the second figure covers opening
        // the window as well as the clean.
        const qint64 made = clock.restart();
        start();
        const auto boxes = clickClean();
        qInfo("100,000 levels: made in %lld ms, cleaned in %lld ms", made, clock.elapsed());
        QCOMPARE(boxes.size(), 0);
        QCOMPARE(observer->fileOps.size(), std::size_t(1));
        QCOMPARE(observer->fileOps[0].result, 0);
        QCOMPARE(byteListing(drive('A'), false), QByteArrayList{});
    }

    // Cancel in the progress window at a random point of each of several
    // cleans of every drive: the run stops right there on A, B is not
    // touched, the error box is shown once, and what stays on A is part of
    // what was there. The run is held at its point until Cancel is pressed.
    void cancelAtRandomPoints()
    {
        constexpr int kRuns = 3;
        constexpr int kBulk = 2000; // topped up each run
        const quint32 seed = QRandomGenerator::global()->generate();
        // Logged because the stopping points are drawn from it: the same seed on the same trees
        // gives the same points.
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);
        const std::string bulk = drive('A') + "/BULK";
        QVERIFY(TreeBuilder(drive('A')).file("DIARY.TXT").chain("DEEP", 30, "d").ok());
        start();
        // Done once ahead of the loop: the window stays open for all the runs and keeps the box
        // ticked.
        QTest::mouseClick(MainForm->cbxCleanAll, Qt::LeftButton);
        // Counts on across the runs, so a new name cannot clash with one an earlier cancelled run
        // left behind, which would make linkat() fail.
        int next = 0;

        for (int run = 0; run < kRuns; ++run) {
            ::mkdir(bulk.c_str(), 0755);
            // The folder may be left from the run before, so mkdir() is allowed to fail; this open
            // is what checks that it is there.
            const platform::UniqueFd fd(::open(bulk.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            QVERIFY(fd.valid());
            ::close(::openat(fd.get(), "seed", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            char name[16];
            // Fills up to kBulk entries with hard links to one empty file, which adds names
            // without making a file for each. In the first run the seed counts as one, so 1999
            // links follow; later runs replace just what was deleted.
            for (qsizetype have = byteListing(bulk, false).size(); have < kBulk; ++have) {
                std::snprintf(name, sizeof name, "n%07d", next++);
                QVERIFY(::linkat(fd.get(), "seed", fd.get(), name, 0) == 0);
            }
            const QByteArrayList before = byteListing(drive('A'), false);
            const QStringList b = treeListing(QString::fromStdString(drive('B')));
            const QStringList outsideBefore = treeListing(QString::fromStdString(outside()));
            // The upper bound is excluded, so the point lies between 1 and one less than the
            // number of entries: something has been deleted, something is left on A, and the run
            // cannot have gone on to B.
            const int at = random.bounded(1, int(before.size()));

            // Both the halt and the canceller have to be ready before the click, because
            // clickClean() does not return until the run has ended.
            hold->holdAt(at);
            const testing::CancelWhenHeld canceller(*hold);
            const auto boxes = clickClean();
            const QByteArrayList after = byteListing(drive('A'), false);

            QVERIFY2(canceller.pressed(), "the run was not held with its window up");
            // The observer keeps the operations of earlier runs too, so the count grows by one
            // each time and the newest is at the back.
            QCOMPARE(observer->fileOps.size(), std::size_t(run + 1));
            QCOMPARE(observer->fileOps.back().result, ERROR_CANCELLED);
            QCOMPARE(observer->fileOps.back().aborted, platform::TRUE);
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].text, "Error while cleaning floppy drive !!");
            // A subset shows that nothing new turned up on A, and the count that the run stopped
            // exactly at its point: of 2000 entries with a halt at 700, 1300 must be left. The box
            // then reports those 1300 and B's 3 together.
            QVERIFY(testing::isSubset(after, before));
            QCOMPARE(after.size(), before.size() - at);
            // What was not deleted is counted: what stays on A, and B untouched.
            QCOMPARE(boxes[0].details.section('\n', 0, 0),
                     QString("Cancelled: %1 entries were not deleted.")
                         .arg(QLocale().toString(qulonglong(after.size() + b.size()))));
            QCOMPARE(treeListing(QString::fromStdString(drive('B'))), b);
            QCOMPARE(treeListing(QString::fromStdString(outside())), outsideBefore);
            qInfo("run %d: cancelled after %d of %lld entries", run, at, qlonglong(before.size()));
        }
    }

    void cancelCountsWhatWasNotDeleted_data()
    {
        QTest::addColumn<bool>("cleanAll");
        // The entries deleted before the halt count as gone, so the chosen drive alone leaves 105
        // less this number. With every drive, B's 3 are added: 105 - 50 + 3 = 58, and 105 - 104 +
        // 3 = 4.
        QTest::addColumn<int>("at"); // the item Cancel finds the run at
        QTest::addColumn<QString>("details");
        // A holds 105 entries, B 3.
        QTest::newRow("the chosen drive, at its first entry")
            << false << 1 << "Cancelled: 104 entries were not deleted.";
        // One entry left, which also checks the singular wording.
        QTest::newRow("the chosen drive, at its last but one")
            << false << 104 << "Cancelled: 1 entry was not deleted.";
        QTest::newRow("every drive, midway through the first")
            << true << 50 << "Cancelled: 58 entries were not deleted.";
        QTest::newRow("every drive, at the first one's last but one")
            << true << 104 << "Cancelled: 4 entries were not deleted.";
    }

    // Cancel pressed while the run is held at a known item: the details count
    // exactly what it was asked to delete and left, on the drive it stopped
    // on and on those it did not come to.
    void cancelCountsWhatWasNotDeleted()
    {
        QFETCH(bool, cleanAll);
        QFETCH(int, at);
        QFETCH(QString, details);
        TreeBuilder tree(drive('A'));
        tree.file("DIARY.TXT").file("PHOTOS/2026/BEACH.JPG");
        for (int f = 0; f < 100; ++f)
            tree.file("BULK/n" + std::to_string(f));
        QVERIFY(tree.ok());
        // The figures in the data rows rest on this total: DIARY.TXT, PHOTOS, 2026 and BEACH.JPG
        // make 4, BULK and its 100 files make 101.
        QCOMPARE(byteListing(drive('A'), false).size(), 105);
        const QStringList b = treeListing(QString::fromStdString(drive('B')));
        start();
        if (cleanAll)
            QTest::mouseClick(MainForm->cbxCleanAll, Qt::LeftButton);

        hold->holdAt(at);
        const testing::CancelWhenHeld canceller(*hold);
        const auto boxes = clickClean();

        QVERIFY2(canceller.pressed(), "the run was not held with its window up");
        QCOMPARE(observer->fileOps.size(), std::size_t(1));
        QCOMPARE(observer->fileOps[0].result, ERROR_CANCELLED);
        QCOMPARE(byteListing(drive('A'), false).size(), 105 - at);
        QCOMPARE(treeListing(QString::fromStdString(drive('B'))), b);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].details, details);
    }

    void secondCleanWaitsForTheFirst_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("a click on Clean") << false;
        QTest::newRow("Space on Clean, which has the focus") << true;
    }

    // Until a run's progress window is up, the window takes no input, as a
    // program blocked in the call would: a second Clean pressed meanwhile
    // starts nothing inside the first, and is taken once that has ended.
    void secondCleanWaitsForTheFirst()
    {
        QFETCH(bool, byKey);
        QVERIFY(TreeBuilder(drive('A')).file("DIARY.TXT").file("PHOTOS/BEACH.JPG").ok());
        // The progress window is modal and would itself keep input from the main window. Holding
        // it back leaves the stretch before it appears, which is what this test is about.
        hold->showWindowAfter(std::chrono::hours(1)); // not while the test lasts
        hold->holdAt(1);
        start();
        if (byKey)
            MainForm->btnClean->setFocus();
        // Pressed while the run is held; it goes on three turns of the loop later.
        bool pressed = false;
        // Notes whether a progress window was up at the moment of the press; if so, that window
        // could have swallowed the input and the test would say nothing.
        bool windowUp = false;
        int turns = 0;
        // The timer fires while clickClean() is still inside the first run, which works because
        // the run keeps the event loop turning. Being declared after the variables its handler
        // refers to, the timer is destroyed before them.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!hold->held())
                return;
            if (!pressed) {
                windowUp = testing::shownProgressDialog() != nullptr;
                if (byKey)
                    testing::queueKey(MainForm->btnClean, Qt::Key_Space);
                else
                    testing::queueClick(MainForm->btnClean);
                // The press happens once, on the first turn that finds the run held. The next
                // three turns just count, giving a wrongly accepted press time to start a second
                // clean inside the first.
                pressed = true;
            } else if (++turns == 3) {
                poll.stop(); // a turn after the release would race the worker waking
                hold->release();
            }
        });
        poll.start(1);
        const auto boxes = clickClean();

        QVERIFY2(pressed, "the run was not held");
        QVERIFY(!windowUp);
        QCOMPARE(turns, 3);
        QCOMPARE(boxes.size(), 0);
        // The most operations that were under way at one time: 2 would mean that the second press
        // had started a clean within the first.
        QCOMPARE(observer->mostAtOnce, 1);
        // Checked before the event loop turns again, so the waiting press has not been taken yet
        // and the first clean stands alone.
        QCOMPARE(observer->fileOps.size(), std::size_t(1));
        QCOMPARE(observer->fileOps[0].result, 0);
        QCOMPARE(byteListing(drive('A'), false), QByteArrayList{});
        // What was pressed meanwhile is taken now: a clean of its own.
        QTRY_COMPARE_WITH_TIMEOUT(observer->fileOps.size(), std::size_t(2), 30000);
        QCOMPARE(observer->mostAtOnce, 1);
        // The second clean finds A already empty, and that counts as success.
        QCOMPARE(observer->fileOps[1].result, 0);
    }
};

// Permissions hold only for a user who is not root, mounts need root: the
// test runs as nobody in its own mount namespace and takes root back to mount.
int main(int argc, char **argv)
{
    // The application object is made inside the callback, so none exists until
    // privilegedTestMain() calls it. QApplication keeps a reference to argc; here that is the
    // lambda's own parameter, which outlives qt.
    return testing::privilegedTestMain(argc, argv, [](int argc, char **argv) {
        QApplication qt(argc, argv);
        tst_CleanFaults test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "tst_clean_faults.moc"
