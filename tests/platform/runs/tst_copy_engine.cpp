// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/run_progress.h"
#include "platform/drives/sandbox_drive_table.h"
#include "platform/fileops/copy_engine.h"
#include "platform/fileops/move_engine.h"
#include "platform/shell/service.h"
#include "platform/shell/shell_result.h"
#include "platform/shell/transfer_errors.h"

#include "tests/support/file_operation_run.h"
#include "tests/support/item_hook.h"
#include "tests/support/privilege.h"
#include "tests/support/run_hold.h"
#include "tests/support/scratch_drives.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace platform;
using testing::runOperation;
namespace fs = std::filesystem;

namespace {

// Runs copies, moves and renames between two scratch drives, A and B, and compares whole tree
// listings before and after. makeTree() gives each file its drive and path as content, tree()
// hashes what is there, and expected() turns a row's short notation into the same form, so swapped
// files show as well as missing ones. Most tests go through runOperation() with drive paths; a few
// hand open folders to CopyEngine or MoveEngine directly. Tests that mount something need the
// namespace entered in initTestCase(), and tests of refused access work in a forked child that has
// given up root.
constexpr int kQuiet = FOF_SILENT | FOF_NOCONFIRMATION | FOF_MULTIDESTFILES;
// Stands in a row whose drive A must come out as it went in. transfers() then compares with the
// listing it took before the run.
const QStringList kUnchanged{"(unchanged)"};

// A file that cannot be opened gives a marker text, which is hashed like content, so it does not
// pass for an empty file.
QByteArray readAll(const fs::path &file)
{
    QFile f(QString::fromStdString(file.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Makes missing parent folders first, so an entry like d/e/deep needs none for d and d/e.
void makeFile(const fs::path &file, const QByteArray &content)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content.toStdString();
}

// Builds a tree from entries "dir/", "file" and "link -> target"; each file
// holds its drive and path ("A:d/x"), so every copy can be told by content.
void makeTree(const fs::path &base, const QString &drive, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const std::string e = entry.toStdString();
        // The arrow with its blanks is 4 characters long, hence arrow + 4: "d/l -> x" splits into
        // d/l and x. Links are looked for first, so that a link is not taken for a folder because
        // of how its target ends.
        if (const auto arrow = e.find(" -> "); arrow != std::string::npos) {
            fs::create_directories((base / e.substr(0, arrow)).parent_path());
            // The target is stored as text and need not exist, which the dangling links below rely
            // on.
            fs::create_symlink(e.substr(arrow + 4), base / e.substr(0, arrow));
        } else if (e.ends_with('/')) {
            fs::create_directories(base / e);
        } else {
            // The file d/x on drive A holds "A:d/x". Rows name that text after an equals sign.
            makeFile(base / e, (drive + ':' + entry).toUtf8());
        }
    }
}

// As a hash, content of whatever size or kind takes a single line of a listing.
QString sha(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// The listing a tree should have, in tree()'s form, from
// entries "dir/", "link -> target" and "path=A:source" (the content that
// file of drive A had before the run).
QStringList expected(const QStringList &spec)
{
    QStringList out;
    for (const QString &entry : spec) {
        // Left of the first equals sign is the path, right of it the content: "new.txt=A:a.txt"
        // becomes "new.txt = " and the hash of "A:a.txt". Folders and links already have the
        // listing's form.
        const qsizetype eq = entry.indexOf('=');
        if (eq < 0 || entry.contains(" -> "))
            out << entry;
        else
            out << entry.left(eq) + " = " + sha(entry.mid(eq + 1).toUtf8());
    }
    // Sorted like tree(), so a row may give its entries in an order that reads well.
    out.sort();
    return out;
}

// Every entry below root, sorted: "dir/", "link -> its own text" (never
// followed) and "file = hash", so two listings are equal only when the trees
// are equal byte for byte.
QStringList tree(const fs::path &root)
{
    QStringList out;
    std::error_code ec;
    // The forms that take an error code do not throw. A root that does not exist gives an empty
    // listing, which is what the tests expect of a folder that a move took away.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it);
         it.increment(ec)) {
        const QString rel = QString::fromStdString(it->path().lexically_relative(root).string());
        // The test for a link comes first because is_directory() follows links: a link to a folder
        // would be listed as a folder.
        if (it->is_symlink())
            out << rel + " -> " + QString::fromStdString(fs::read_symlink(it->path()).string());
        else if (it->is_directory())
            out << rel + "/";
        else
            out << rel + " = " + sha(readAll(it->path()));
    }
    // A folder lists its entries in no particular order, so two equal trees could differ without
    // this.
    out.sort();
    return out;
}

// As one string, both trees are printed in full when a comparison fails; for two lists QCOMPARE
// reports just the first difference.
QString listingText(const QStringList &l)
{
    return l.join('\n');
}

// Answers each message box the code under test opens with the next of
// `answers`, and keeps what each said.
class BoxAnswerer
{
public:
    // A modal box runs its own event loop inside the call under test, so the answer has to come
    // from a timer that fires in that loop. The object must be made before the run and live until
    // it returns.
    explicit BoxAnswerer(QStringList answers) : m_answers(std::move(answers))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The cast gives null for other modal windows, such as a progress dialog, which are
            // left alone.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // The timer may fire again before an answered box is gone; without m_last that box
            // would use up a second answer. As a QPointer it turns null when the box is deleted,
            // so a later box at the same address counts as new.
            if (!box || !box->isVisible() || box == m_last)
                return;
            m_last = box;
            asked << box->text();
            titles << box->windowTitle();
            parents << box->parentWidget();
            // When the answers have run out, Cancel is given: an unexpected box ends the run
            // instead of blocking the test, and `asked` shows what it said.
            const QString answer = m_answers.isEmpty() ? QString("Cancel") : m_answers.takeFirst();
            const auto button = answer == "Yes"        ? QMessageBox::Yes
                                : answer == "YesToAll" ? QMessageBox::YesToAll
                                : answer == "No"       ? QMessageBox::No
                                                       : QMessageBox::Cancel;
            // A box that lacks the wanted button is closed by reject(), so the run cannot hang on
            // it.
            if (QAbstractButton *b = box->button(button))
                b->click();
            else
                box->reject();
        });
        m_timer.start(5);
    }
    // One entry per box in each of the three lists, in the order the boxes opened, so equal
    // indexes mean the same box.
    QStringList asked;
    QStringList titles;
    QList<QWidget *> parents;

private:
    QStringList m_answers;
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
};

// Runs `work` in a child, which has become nobody where asked, and returns its result.
int inChild(bool becomeNobody, const std::function<int()> &work)
{
    const uid_t nobody = 65534;
    // The result goes through a pipe because an exit status holds 8 bits: -1 would come back as
    // 255.
    int channel[2];
    if (::pipe(channel) != 0)
        return -3;
    // A process that has dropped root cannot take it back, so a child does it and the test stays
    // what it was.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // Stays -1 if the change of user fails and the work is not run. Callers report that value
        // apart from the results of the work.
        int code = -1;
        // The order is needed: supplementary groups, then the group, then the user. Once setuid()
        // has given up root, the other two calls would be refused.
        if (!becomeNobody ||
            (::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0))
            code = work();
        // The child leaves through _exit(), which runs no destructors or exit handlers. Its copies
        // of the test's objects must not clean up files that the parent still uses.
        const ssize_t written = ::write(channel[1], &code, sizeof code);
        ::_exit(written == sizeof code ? 0 : 1);
    }
    ::close(channel[1]);
    int code = -2;
    // The parent closed its own write end first, so a child that dies without writing gives end of
    // file here, and the result stays -2 instead of the read waiting for good.
    const ssize_t got = ::read(channel[0], &code, sizeof code);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return got == sizeof code ? code : -2;
}

int asNobody(const std::function<int()> &work)
{
    // This needs a test that runs as root. For another user setgroups() is refused and the result
    // is -1.
    return inChild(true, work);
}

// An attribute every file of makeOwned() has.
constexpr char kNote[] = "user.note";

// Makes entries "path MODE UID:GID" (a folder's path ends in '/') and
// "path -> target UID:GID", in their order.
void makeOwned(const fs::path &base, const QStringList &entries)
{
    for (const QString &entry : entries) {
        // "d/f 0644 0:0" gives path, mode and ids; "d/l -> f 0:0" gives path, arrow, target and
        // ids. The ids are last in both, and the second part tells a link from the rest.
        const QStringList parts = entry.split(' ');
        const std::string path = parts[0].toStdString();
        const QStringList ids = parts.last().split(':');
        const fs::path at = base / path;
        // A folder made here as a parent keeps the owner and mode it was created with. To have
        // them set, a folder needs an entry of its own.
        fs::create_directories(at.parent_path());
        if (parts[1] == "->") {
            fs::create_symlink(parts[2].toStdString(), at);
        } else if (path.ends_with('/')) {
            fs::create_directories(at);
        } else {
            makeFile(at, entry.toUtf8());
            // The copy writes a file's attributes before its mode, which may not let it.
            QCOMPARE(::setxattr(at.c_str(), kNote, "noted", 5, 0), 0);
        }
        // lchown() changes a link itself, where chown() would change what it points to.
        QCOMPARE(::lchown(at.c_str(), ids[0].toUInt(), ids[1].toUInt()), 0);
        // After the owner, whose change clears set-id bits.
        if (parts[1] != "->")
            QCOMPARE(::chmod(at.c_str(), static_cast<mode_t>(parts[1].toUInt(nullptr, 8))), 0);
    }
}

// "path MODE UID:GID [NOTE]" of `root` (as ".") and of everything below it,
// sorted; MODE with the kind of entry, NOTE a file's attribute kNote.
QStringList ownership(const fs::path &root)
{
    QStringList out;
    const auto describe = [&](const fs::path &path, const std::string &name) {
        struct stat st = {};
        if (::lstat(path.c_str(), &st) != 0) {
            out << QString::fromStdString(name) + " (missing)";
            return;
        }
        // st_mode is printed with its type bits, in seven octal digits: a file of mode 0644 gives
        // 0100644, a folder of mode 0755 gives 0040755.
        QString line = QString::asprintf("%s %07o %u:%u", name.c_str(), unsigned(st.st_mode),
                                         unsigned(st.st_uid), unsigned(st.st_gid));
        char note[64];
        const ssize_t size =
            S_ISREG(st.st_mode) ? ::getxattr(path.c_str(), kNote, note, sizeof note) : -1;
        // The attribute has no ending zero, so its size goes along with it. A file without one
        // gives -1 and a line without a note, so an attribute lost in a copy shows as a
        // difference.
        if (size >= 0)
            line += ' ' + QString::fromUtf8(note, size);
        out << line;
    };
    // The iterator visits what is below root but not root itself, whose owner and mode count as
    // well.
    describe(root, ".");
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); it.increment(ec))
        describe(it->path(), it->path().lexically_relative(root).string());
    out.sort();
    return out;
}

// The first plain file of `folder` in the order a listing of it gives,
// which is the order a copy takes its entries in.
fs::path firstListedFile(const fs::path &folder)
{
    // The pointer closes the folder on each way out. A folder that cannot be opened, or that has
    // no plain file, gives an empty path, which the caller checks.
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.c_str()), ::closedir);
    while (const dirent *e = dir ? ::readdir(dir.get()) : nullptr)
        if (e->d_type == DT_REG)
            return folder / e->d_name;
    return {};
}

// A default access list (user rwx, group r-x, others nothing) on `folder`,
// in the form the kernel takes it.
bool giveDefaultAccessList(const fs::path &folder)
{
    // The value goes to the kernel byte for byte: a version of 4 bytes and three entries of 2 + 2
    // + 4 = 8, so 28 bytes without padding. Changing a field's type or order breaks it.
    struct Entry
    {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    constexpr std::uint32_t kUndefined = ~0u;
    const struct
    {
        std::uint32_t version;
        Entry entries[3];
    } value{2, {{0x01, 7, kUndefined}, {0x04, 5, kUndefined}, {0x20, 0, kUndefined}}};
    // False where the filesystem takes no access lists; the caller then skips the row.
    return ::setxattr(folder.c_str(), "system.posix_acl_default", &value, sizeof value, 0) == 0;
}

// Hands the whole sandbox to the user that asNobody() becomes, so that in the child the one mode a
// test sets afterwards is what stands in the way. It has to come before that chmod(), since it
// sets the root folder's mode itself.
void giveToNobody(const fs::path &root)
{
    fs::permissions(root, fs::perms(0755));
    QCOMPARE(::lchown(root.c_str(), 65534, 65534), 0);
    for (auto &entry : fs::recursive_directory_iterator(root))
        QCOMPARE(::lchown(entry.path().c_str(), 65534, 65534), 0);
}

// Names the run may have left in a tree while writing: none should remain.
QStringList leftovers(const fs::path &dir)
{
    // The hashes in a listing cannot match, as the pattern wants its dot at the start of a line or
    // after a slash.
    return tree(dir).filter(QRegularExpression("(^|/)\\.brelvox-"));
}

} // namespace

// init() and cleanup() run around each row, not just each function, so a row starts with new
// drives and cannot see what an earlier one left.
class TestCopyEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void transfers_data();
    void transfers();
    void linksAreCopiedAsLinks_data();
    void linksAreCopiedAsLinks();
    void permissionsTimesAndOwnerKept();
    void mountsInTheSourceAreNotEntered_data();
    void mountsInTheSourceAreNotEntered();
    void acrossFilesystems_data();
    void acrossFilesystems();
    void declinedReplaceAcrossFilesystems_data();
    void declinedReplaceAcrossFilesystems();
    void fullTargetLeavesNoPartialFile_data();
    void fullTargetLeavesNoPartialFile();
    void moveDeletesOnlyWhatItCopied();
    void failedCopyAsNobody_data();
    void failedCopyAsNobody();
    void setIdGoesOnlyWithTheOwner();
    void ownerAndModeAsTheSourceHas_data();
    void ownerAndModeAsTheSourceHas();
    void cancelMidCopy();
    void boxesBelongToTheOwner();

private:
    fs::path a() const { return m_scratch->a(); }
    fs::path b() const { return m_scratch->b(); }
    QStringList substituted(QStringList entries) const;

    std::unique_ptr<testing::ScratchDrives> m_scratch;
    // Set once for the whole program; tests that mount something skip themselves when it is false.
    bool m_canMount = false;
};

void TestCopyEngine::initTestCase()
{
    // A process stays in a mount namespace it has entered, so doing this once serves all the
    // tests.
    m_canMount = testing::enterPrivateMountNamespace();
}

void TestCopyEngine::init()
{
    m_scratch = std::make_unique<testing::ScratchDrives>();
    QVERIFY(m_scratch->valid());
}

void TestCopyEngine::cleanup()
{
    // cleanup() runs after a failed test too, so the drives are removed either way.
    m_scratch.reset();
}

QStringList TestCopyEngine::substituted(QStringList entries) const
{
    // The scratch paths are not known when the rows are written. A row says "out -> $OUT" and gets
    // the real folder here, on a copy of its list.
    entries.replaceInStrings("$OUT",
                             QString::fromStdString((m_scratch->root() / "outside").string()));
    entries.replaceInStrings("$A", QString::fromStdString(a().string()));
    return entries;
}

void TestCopyEngine::transfers_data()
{
    QTest::addColumn<QStringList>("treeA");
    QTest::addColumn<QStringList>("treeB");
    QTest::addColumn<uint>("func");
    QTest::addColumn<QByteArrayList>("from");
    QTest::addColumn<QByteArrayList>("to");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<int>("result");
    // Kept apart from the result because the two vary: a declined replace gives 0 with the flag
    // set, a cancelled run gives ERROR_CANCELLED with it set, and an error such as a missing
    // source leaves it unset.
    QTest::addColumn<bool>("aborted");
    QTest::addColumn<QStringList>("afterA"); // in expected()'s form, or kUnchanged
    QTest::addColumn<QStringList>("afterB");

    // One tree serves most rows: b.TXT is there for the case of letters, d/e/deep for nesting and
    // empty/ for a folder without entries.
    const QStringList tree{"a.txt", "b.TXT", "c.bin", "d/x.txt", "d/e/deep", "empty/"};
    const QStringList treeAfter{
        "a.txt=A:a.txt",     "b.TXT=A:b.TXT", "c.bin=A:c.bin",       "d/",
        "d/x.txt=A:d/x.txt", "d/e/",          "d/e/deep=A:d/e/deep", "empty/"};
    const QStringList dAfter{"d/", "d/x.txt=A:d/x.txt", "d/e/", "d/e/deep=A:d/e/deep"};
    // The whole text is compared. Rows on other files derive theirs by replacing the name in it.
    const QString replaceA = "The target folder already has a file named \"a.txt\".\n\nReplace "
                             "it with the one you are copying?";
    const QString replaceMoveA = "The target folder already has a file named \"a.txt\".\n\n"
                                 "Replace it with the one you are moving?";
    const QStringList none;
    // Lacks the FOF_NOCONFIRMATION that kQuiet has, so boxes do open in these rows and need
    // answers.
    const int confirmAll = FOF_SILENT | FOF_MULTIDESTFILES;
    // Puts entries below a folder and adds the folder itself. With "in", the entry
    // "d/x.txt=A:d/x.txt" becomes "in/d/x.txt=A:d/x.txt": the path changes, the content after the
    // equals sign does not.
    auto prefixed = [](const QString &prefix, const QStringList &l) {
        QStringList out{prefix + "/"};
        for (const QString &e : l)
            out << prefix + "/" + e;
        return out;
    };

    // Copies
    QTest::newRow("copy one file into a folder")
        << tree << none << FO_COPY << QByteArrayList{"A:\\a.txt"} << QByteArrayList{"B:\\"}
        << kQuiet << none << none << 0 << false << kUnchanged << QStringList{"a.txt=A:a.txt"};
    // kQuiet holds FOF_MULTIDESTFILES, which pairs sources with targets, so B:\\new.txt is the
    // full name of the copy.
    QTest::newRow("copy one file to a full new name")
        << tree << none << FO_COPY << QByteArrayList{"A:\\a.txt"} << QByteArrayList{"B:\\new.txt"}
        << kQuiet << none << none << 0 << false << kUnchanged << QStringList{"new.txt=A:a.txt"};
    // The same call without FOF_MULTIDESTFILES: new.txt is now taken for a folder, and a.txt lands
    // inside it.
    QTest::newRow("without pairs a single target is a folder")
        << tree << none << FO_COPY << QByteArrayList{"A:\\a.txt"} << QByteArrayList{"B:\\new.txt"}
        << (FOF_SILENT | FOF_NOCONFIRMATION) << none << none << 0 << false << kUnchanged
        << QStringList{"new.txt/", "new.txt/a.txt=A:a.txt"};
    // The source also has a small drive letter and a forward slash, and *.txt has to find b.TXT,
    // which keeps its own spelling in the copy.
    QTest::newRow("copy by wildcard, letters' case ignored")
        << tree << none << FO_COPY << QByteArrayList{"a:/*.txt"} << QByteArrayList{"B:\\out"}
        << kQuiet << none << none << 0 << false << kUnchanged
        << QStringList{"out/", "out/a.txt=A:a.txt", "out/b.TXT=A:b.TXT"};
    // By the Windows rule *.* also matches names without a dot, so d and empty are expected too.
    QTest::newRow("copy everything, folders whole")
        << tree << none << FO_COPY << QByteArrayList{"A:\\*.*"} << QByteArrayList{"B:\\"} << kQuiet
        << none << none << 0 << false << kUnchanged << treeAfter;
    QTest::newRow("files only leaves folders a wildcard matched")
        << tree << none << FO_COPY << QByteArrayList{"A:\\*"} << QByteArrayList{"B:\\"}
        << (kQuiet | FOF_FILESONLY) << none << none << 0 << false << kUnchanged
        << QStringList{"a.txt=A:a.txt", "b.TXT=A:b.TXT", "c.bin=A:c.bin"};
    QTest::newRow("copy a folder whole")
        << tree << none << FO_COPY << QByteArrayList{"A:\\d"} << QByteArrayList{"B:\\"} << kQuiet
        << none << none << 0 << false << kUnchanged << dAfter;
    // One target for each source. The folder sub of the third target is missing, and with kQuiet
    // it is made without a question.
    QTest::newRow("pairs: each source to its own target")
        << tree << none << FO_COPY << QByteArrayList{"A:\\a.txt", "A:\\d", "A:\\c.bin"}
        << QByteArrayList{"B:\\one.txt", "B:\\two", "B:\\sub\\three"} << kQuiet << none << none << 0
        << false << kUnchanged
        << QStringList{"one.txt=A:a.txt",       "two/", "two/x.txt=A:d/x.txt", "two/e/",
                       "two/e/deep=A:d/e/deep", "sub/", "sub/three=A:c.bin"};
    // The target is written like a full new name, but in exists as a folder, so a.txt goes into it
    // under its own name.
    QTest::newRow("pairs: a target folder that exists takes the item inside")
        << tree << QStringList{"in/"} << FO_COPY << QByteArrayList{"A:\\a.txt"}
        << QByteArrayList{"B:\\in"} << kQuiet << none << none << 0 << false << kUnchanged
        << QStringList{"in/", "in/a.txt=A:a.txt"};
    QTest::newRow("more sources than targets: all into one folder")
        << tree << none << FO_COPY << QByteArrayList{"A:\\a.txt", "A:\\d"}
        << QByteArrayList{"B:\\in"} << kQuiet << none << none << 0 << false << kUnchanged
        << QStringList{"in/a.txt=A:a.txt"} + prefixed("in", dAfter);
    // Three sources and two targets fit neither one each nor one for all, so the run is refused
    // and nothing is copied.
    QTest::newRow("targets that neither pair nor are one folder")
        << tree << none << FO_COPY << QByteArrayList{"A:\\a.txt", "A:\\d", "A:\\c.bin"}
        << QByteArrayList{"B:\\x", "B:\\y"} << kQuiet << none << none << ERROR_INVALID_PARAMETER
        << false << kUnchanged << QStringList{};
    // Declining the folder ends the run with ERROR_CANCELLED, unlike declining a replace, which
    // skips one file and gives 0.
    QTest::newRow("missing target folder, creation declined")
        << tree << none << FO_COPY << QByteArrayList{"A:\\*.txt"} << QByteArrayList{"B:\\new\\sub"}
        << confirmAll << QStringList{"No"}
        << QStringList{"The folder B:\\new\\sub does not exist. Create it?"} << ERROR_CANCELLED
        << true << kUnchanged << QStringList{};
    QTest::newRow("missing target folder, creation agreed")
        << tree << none << FO_COPY << QByteArrayList{"A:\\*.txt"} << QByteArrayList{"B:\\new\\sub"}
        << confirmAll << QStringList{"Yes"}
        << QStringList{"The folder B:\\new\\sub does not exist. Create it?"} << 0 << false
        << kUnchanged
        << QStringList{"new/", "new/sub/", "new/sub/a.txt=A:a.txt", "new/sub/b.TXT=A:b.TXT"};
    // The question names B:\\new and not the whole path, since a2.txt is the name of the copy.
    QTest::newRow("missing folder of a full new name is asked about")
        << tree << none << FO_COPY << QByteArrayList{"A:\\a.txt"}
        << QByteArrayList{"B:\\new\\a2.txt"} << confirmAll << QStringList{"Yes"}
        << QStringList{"The folder B:\\new does not exist. Create it?"} << 0 << false << kUnchanged
        << QStringList{"new/", "new/a2.txt=A:a.txt"};
    QTest::newRow("missing target folder without the question")
        << tree << none << FO_COPY << QByteArrayList{"A:\\*.txt"} << QByteArrayList{"B:\\new\\sub"}
        << (confirmAll | FOF_NOCONFIRMMKDIR) << none << none << 0 << false << kUnchanged
        << QStringList{"new/", "new/sub/", "new/sub/a.txt=A:a.txt", "new/sub/b.TXT=A:b.TXT"};
    QTest::newRow("replace agreed")
        << tree << QStringList{"a.txt"} << FO_COPY << QByteArrayList{"A:\\a.txt"}
        << QByteArrayList{"B:\\"} << confirmAll << QStringList{"Yes"} << QStringList{replaceA} << 0
        << false << kUnchanged << QStringList{"a.txt=A:a.txt"};
    // The result is 0 although the flag is set: b.TXT is still copied after the No for a.txt.
    QTest::newRow("replace declined keeps the old file, does the rest")
        << tree << QStringList{"a.txt"} << FO_COPY << QByteArrayList{"A:\\*.txt"}
        << QByteArrayList{"B:\\"} << confirmAll << QStringList{"No"} << QStringList{replaceA} << 0
        << true << kUnchanged << QStringList{"a.txt=B:a.txt", "b.TXT=A:b.TXT"};
    QTest::newRow("replace cancelled stops the run")
        << tree << QStringList{"a.txt"} << FO_COPY << QByteArrayList{"A:\\a.txt"}
        << QByteArrayList{"B:\\"} << confirmAll << QStringList{"Cancel"} << QStringList{replaceA}
        << ERROR_CANCELLED << true << kUnchanged << QStringList{"a.txt=B:a.txt"};
    // d and d/e exist on both drives and merge without a question; the box is about the file deep
    // alone.
    QTest::newRow("replace inside a merged folder")
        << tree << QStringList{"d/e/deep"} << FO_COPY << QByteArrayList{"A:\\d"}
        << QByteArrayList{"B:\\"} << confirmAll << QStringList{"Yes"}
        << QStringList{QString(replaceA).replace("a.txt", "deep")} << 0 << false << kUnchanged
        << dAfter;
    // Two files collide but one box is expected. A second one would find no answer left, be
    // cancelled and change the result.
    QTest::newRow("yes to all asks once")
        << tree << QStringList{"a.txt", "b.TXT"} << FO_COPY
        << QByteArrayList{"A:\\a.txt", "A:\\b.TXT"} << QByteArrayList{"B:\\"} << confirmAll
        << QStringList{"YesToAll"} << QStringList{replaceA} << 0 << false << kUnchanged
        << QStringList{"a.txt=A:a.txt", "b.TXT=A:b.TXT"};
    // a.txt.keep merely begins like the name being replaced and must stay as it was.
    QTest::newRow("replace without a question")
        << tree << QStringList{"a.txt", "a.txt.keep"} << FO_COPY << QByteArrayList{"A:\\a.txt"}
        << QByteArrayList{"B:\\"} << kQuiet << none << none << 0 << false << kUnchanged
        << QStringList{"a.txt=A:a.txt", "a.txt.keep=B:a.txt.keep"};
    // B's a.txt points to a file outside the drives. The copy has to take the link's place; had it
    // been written through, the check of the outside tree in transfers() would fail.
    QTest::newRow("a link in the target is replaced, not written through")
        << tree << QStringList{"a.txt -> $OUT/secret.txt"} << FO_COPY << QByteArrayList{"A:\\a.txt"}
        << QByteArrayList{"B:\\"} << kQuiet << none << none << 0 << false << kUnchanged
        << QStringList{"a.txt=A:a.txt"};
    // "Copy of a.txt" is taken as well, so the next name is "Copy (2) of a.txt". The folder d
    // exists on B, and with this flag it gets a copy beside it instead of being merged into.
    QTest::newRow("rename on collision")
        << tree << QStringList{"a.txt", "Copy of a.txt", "d/"} << FO_COPY
        << QByteArrayList{"A:\\a.txt", "A:\\d"} << QByteArrayList{"B:\\"}
        << (kQuiet | FOF_RENAMEONCOLLISION) << none << none << 0 << false << kUnchanged
        << QStringList{"a.txt=B:a.txt", "Copy of a.txt=B:Copy of a.txt",
                       "Copy (2) of a.txt=A:a.txt", "d/"} +
               prefixed("Copy of d", QStringList{"x.txt=A:d/x.txt", "e/", "e/deep=A:d/e/deep"});
    // Source and target are one file, so replacing would destroy what is being copied. A new name
    // is expected even without FOF_RENAMEONCOLLISION.
    QTest::newRow("copy onto itself gets a new name")
        << QStringList{"a.txt"} << none << FO_COPY << QByteArrayList{"A:\\a.txt"}
        << QByteArrayList{"A:\\"} << kQuiet << none << none << 0 << false
        << QStringList{"a.txt=A:a.txt", "Copy of a.txt=A:a.txt"} << QStringList{};
    // A folder copied below itself would keep meeting what the copy has just made, so nothing may
    // be started.
    QTest::newRow("a folder into itself is refused")
        << tree << none << FO_COPY << QByteArrayList{"A:\\d"} << QByteArrayList{"A:\\d\\e"}
        << kQuiet << none << none << ERROR_INVALID_PARAMETER << false << kUnchanged
        << QStringList{};
    // The sources are taken in order: a/x merges into b/x, and only then is b/x copied to c. So
    // c/x/sub/f must hold "A:a/x/sub/f", which a list of files drawn up before the run would miss.
    QTest::newRow("what one source merged into is the next one's source")
        << QStringList{"a/x/sub/f", "b/x/g", "c/"} << none << FO_COPY
        << QByteArrayList{"A:\\a\\x", "A:\\b\\x"} << QByteArrayList{"A:\\b", "A:\\c"} << kQuiet
        << none << none << 0 << false
        << QStringList{"a/",   "a/x/",          "a/x/sub/", "a/x/sub/f=A:a/x/sub/f", "b/",
                       "b/x/", "b/x/g=A:b/x/g", "b/x/sub/", "b/x/sub/f=A:a/x/sub/f", "c/",
                       "c/x/", "c/x/g=A:b/x/g", "c/x/sub/", "c/x/sub/f=A:a/x/sub/f"}
        << QStringList{};
    QTest::newRow("a folder merges into one of its name")
        << tree << QStringList{"d/old"} << FO_COPY << QByteArrayList{"A:\\d"}
        << QByteArrayList{"B:\\"} << kQuiet << none << none << 0 << false << kUnchanged
        << QStringList{"d/old=B:d/old"} + dAfter;
    // Agreeing to replace files in advance does not extend to a folder: the run fails and inner
    // survives.
    QTest::newRow("a file never replaces a folder")
        << tree << QStringList{"a.txt/inner"} << FO_COPY << QByteArrayList{"A:\\a.txt"}
        << QByteArrayList{"B:\\"} << kQuiet << none << none << ERROR_ALREADY_EXISTS << false
        << kUnchanged << QStringList{"a.txt/", "a.txt/inner=B:a.txt/inner"};
    QTest::newRow("missing source")
        << tree << none << FO_COPY << QByteArrayList{"A:\\nothing"} << QByteArrayList{"B:\\"}
        << kQuiet << none << none << ERROR_FILE_NOT_FOUND << false << kUnchanged << QStringList{};
    // A wildcard without a match gives 0, while the missing name in the row above is an error.
    QTest::newRow("wildcard matching nothing")
        << tree << none << FO_COPY << QByteArrayList{"A:\\*.zip"} << QByteArrayList{"B:\\"}
        << kQuiet << none << none << 0 << false << kUnchanged << QStringList{};
    QTest::newRow("wildcard in the target")
        << tree << none << FO_COPY << QByteArrayList{"A:\\a.txt"} << QByteArrayList{"B:\\*"}
        << kQuiet << none << none << ERROR_INVALID_PARAMETER << false << kUnchanged
        << QStringList{};
    QTest::newRow("no target") << tree << none << FO_COPY << QByteArrayList{"A:\\a.txt"}
                               << QByteArrayList{} << kQuiet << none << none
                               << ERROR_INVALID_PARAMETER << false << kUnchanged << QStringList{};
    QTest::newRow("target drive without a root")
        << tree << none << FO_COPY << QByteArrayList{"A:\\a.txt"} << QByteArrayList{"Q:\\"}
        << kQuiet << none << none << ERROR_PATH_NOT_FOUND << false << kUnchanged << QStringList{};
    // The path would lead to the folder outside that transfers() makes next to the drives, so the
    // refusal is checked against a place that exists.
    QTest::newRow("target climbing out")
        << tree << none << FO_COPY << QByteArrayList{"A:\\a.txt"}
        << QByteArrayList{"B:\\..\\outside"} << kQuiet << none << none << ERROR_INVALID_PARAMETER
        << false << kUnchanged << QStringList{};
    // Here the link is a folder in the middle of the path. It must be refused, not followed and
    // not replaced.
    QTest::newRow("a link on the target's way is not taken")
        << tree << QStringList{"out -> $OUT"} << FO_COPY << QByteArrayList{"A:\\a.txt"}
        << QByteArrayList{"B:\\out\\x"} << kQuiet << none << none << ERROR_ACCESS_DENIED << false
        << kUnchanged << QStringList{"out -> $OUT"};
    QTest::newRow("the drive's root is no source")
        << tree << none << FO_COPY << QByteArrayList{"A:\\"} << QByteArrayList{"B:\\"} << kQuiet
        << none << none << ERROR_ACCESS_DENIED << false << kUnchanged << QStringList{};

    // Moves
    QTest::newRow("move one file")
        << tree << none << FO_MOVE << QByteArrayList{"A:\\a.txt"} << QByteArrayList{"B:\\"}
        << kQuiet << none << none << 0 << false
        << QStringList{treeAfter}.filter(QRegularExpression("^(?!a\\.txt)"))
        << QStringList{"a.txt=A:a.txt"};
    QTest::newRow("move a folder to a full new name")
        << tree << none << FO_MOVE << QByteArrayList{"A:\\d"} << QByteArrayList{"B:\\moved"}
        << kQuiet << none << none << 0 << false
        << QStringList{"a.txt=A:a.txt", "b.TXT=A:b.TXT", "c.bin=A:c.bin", "empty/"}
        << QStringList{"moved/", "moved/x.txt=A:d/x.txt", "moved/e/", "moved/e/deep=A:d/e/deep"};
    QTest::newRow("move everything")
        << tree << none << FO_MOVE << QByteArrayList{"A:\\*.*"} << QByteArrayList{"B:\\"} << kQuiet
        << none << none << 0 << false << QStringList{} << treeAfter;
    // B already has d and d/e, so d cannot simply be renamed across: what is in it is merged, and
    // A's d has to be gone afterwards.
    QTest::newRow("move merges a folder into one of its name")
        << tree << QStringList{"d/old", "d/e/"} << FO_MOVE << QByteArrayList{"A:\\d"}
        << QByteArrayList{"B:\\"} << kQuiet << none << none << 0 << false
        << QStringList{"a.txt=A:a.txt", "b.TXT=A:b.TXT", "c.bin=A:c.bin", "empty/"}
        << QStringList{"d/old=B:d/old"} + dAfter;
    // Unlike a copy onto itself, which makes a second file, a move has nothing to do here and
    // reports success.
    QTest::newRow("move onto itself does nothing")
        << tree << none << FO_MOVE << QByteArrayList{"A:\\a.txt"} << QByteArrayList{"A:\\"}
        << kQuiet << none << none << 0 << false << kUnchanged << QStringList{};
    QTest::newRow("move with replace declined leaves both")
        << tree << QStringList{"a.txt"} << FO_MOVE << QByteArrayList{"A:\\a.txt"}
        << QByteArrayList{"B:\\"} << confirmAll << QStringList{"No"} << QStringList{replaceMoveA}
        << 0 << true << kUnchanged << QStringList{"a.txt=B:a.txt"};
    // x.txt stays behind because its replace was declined, and so does the folder d that holds it.
    // The folder d/e had no conflict and leaves drive A whole.
    QTest::newRow("move merging a folder, replace inside declined")
        << tree << QStringList{"d/x.txt"} << FO_MOVE << QByteArrayList{"A:\\d"}
        << QByteArrayList{"B:\\"} << confirmAll << QStringList{"No"}
        << QStringList{QString(replaceMoveA).replace("a.txt", "x.txt")} << 0 << true
        << QStringList{"a.txt=A:a.txt",     "b.TXT=A:b.TXT", "c.bin=A:c.bin", "d/",
                       "d/x.txt=A:d/x.txt", "empty/"}
        << QStringList{"d/", "d/x.txt=B:d/x.txt", "d/e/", "d/e/deep=A:d/e/deep"};
    // The expression drops the entry that begins with a.txt from the full list, so everything else
    // on drive A must still be there.
    QTest::newRow("move with replace agreed")
        << tree << QStringList{"a.txt"} << FO_MOVE << QByteArrayList{"A:\\a.txt"}
        << QByteArrayList{"B:\\"} << confirmAll << QStringList{"Yes"} << QStringList{replaceMoveA}
        << 0 << false << QStringList{treeAfter}.filter(QRegularExpression("^(?!a\\.txt)"))
        << QStringList{"a.txt=A:a.txt"};
    QTest::newRow("move a folder into itself")
        << tree << none << FO_MOVE << QByteArrayList{"A:\\d"} << QByteArrayList{"A:\\d\\e"}
        << kQuiet << none << none << ERROR_INVALID_PARAMETER << false << kUnchanged
        << QStringList{};
    QTest::newRow("move with rename on collision")
        << tree << QStringList{"a.txt"} << FO_MOVE << QByteArrayList{"A:\\a.txt"}
        << QByteArrayList{"B:\\"} << (kQuiet | FOF_RENAMEONCOLLISION) << none << none << 0 << false
        << QStringList{treeAfter}.filter(QRegularExpression("^(?!a\\.txt)"))
        << QStringList{"a.txt=B:a.txt", "Copy of a.txt=A:a.txt"};

    // Renames
    const QStringList renamedA{
        "new.txt=A:a.txt",   "b.TXT=A:b.TXT", "c.bin=A:c.bin",       "d/",
        "d/x.txt=A:d/x.txt", "d/e/",          "d/e/deep=A:d/e/deep", "empty/"};
    QTest::newRow("rename a file")
        << tree << none << FO_RENAME << QByteArrayList{"A:\\a.txt"} << QByteArrayList{"A:\\new.txt"}
        << kQuiet << none << none << 0 << false << renamedA << QStringList{};
    // A target without a drive or folder is a new name in the source's own folder.
    QTest::newRow("rename to a bare name")
        << tree << none << FO_RENAME << QByteArrayList{"A:\\a.txt"} << QByteArrayList{"new.txt"}
        << kQuiet << none << none << 0 << false << renamedA << QStringList{};
    QTest::newRow("rename a folder")
        << tree << none << FO_RENAME << QByteArrayList{"A:\\d\\e"} << QByteArrayList{"A:\\d\\f"}
        << kQuiet << none << none << 0 << false
        << QStringList{"a.txt=A:a.txt",     "b.TXT=A:b.TXT", "c.bin=A:c.bin",       "d/",
                       "d/x.txt=A:d/x.txt", "d/f/",          "d/f/deep=A:d/e/deep", "empty/"}
        << QStringList{};
    // A rename changes the last part of a path alone; going to another folder is refused, though a
    // move could do it.
    QTest::newRow("rename into another folder")
        << tree << none << FO_RENAME << QByteArrayList{"A:\\a.txt"}
        << QByteArrayList{"A:\\d\\a.txt"} << kQuiet << none << none << ERROR_INVALID_PARAMETER
        << false << kUnchanged << QStringList{};
    QTest::newRow("rename onto another drive")
        << tree << none << FO_RENAME << QByteArrayList{"A:\\a.txt"} << QByteArrayList{"B:\\a.txt"}
        << kQuiet << none << none << ERROR_NOT_SAME_DEVICE << false << kUnchanged << QStringList{};
    // c.bin afterwards holds "A:a.txt", which shows that it is the renamed file and not the old
    // one.
    QTest::newRow("rename over a file without a question")
        << tree << none << FO_RENAME << QByteArrayList{"A:\\a.txt"} << QByteArrayList{"A:\\c.bin"}
        << kQuiet << none << none << 0 << false
        << QStringList{"b.TXT=A:b.TXT", "c.bin=A:a.txt",       "d/",    "d/x.txt=A:d/x.txt",
                       "d/e/",          "d/e/deep=A:d/e/deep", "empty/"}
        << QStringList{};
    // The expected question is the one for a move with the target's name and the verb exchanged:
    // it asks about c.bin and says renaming.
    QTest::newRow("rename over a file declined")
        << tree << none << FO_RENAME << QByteArrayList{"A:\\a.txt"} << QByteArrayList{"A:\\c.bin"}
        << confirmAll << QStringList{"No"}
        << QStringList{QString(replaceMoveA)
                           .replace("a.txt", "c.bin")
                           .replace("moving", "renaming")}
        << 0 << true << kUnchanged << QStringList{};
    // The target folder is empty, and rename() of the system would let d take its place.
    // ERROR_ALREADY_EXISTS is expected all the same.
    QTest::newRow("rename onto a folder")
        << tree << none << FO_RENAME << QByteArrayList{"A:\\d"} << QByteArrayList{"A:\\empty"}
        << kQuiet << none << none << ERROR_ALREADY_EXISTS << false << kUnchanged << QStringList{};
    QTest::newRow("rename of two names")
        << tree << none << FO_RENAME << QByteArrayList{"A:\\a.txt", "A:\\c.bin"}
        << QByteArrayList{"A:\\1", "A:\\2"} << kQuiet << none << none << ERROR_INVALID_PARAMETER
        << false << kUnchanged << QStringList{};
    QTest::newRow("rename by wildcard")
        << tree << none << FO_RENAME << QByteArrayList{"A:\\*.txt"} << QByteArrayList{"A:\\x"}
        << kQuiet << none << none << ERROR_INVALID_PARAMETER << false << kUnchanged
        << QStringList{};
    QTest::newRow("rename of a missing name")
        << tree << none << FO_RENAME << QByteArrayList{"A:\\nothing"} << QByteArrayList{"A:\\x"}
        << kQuiet << none << none << ERROR_FILE_NOT_FOUND << false << kUnchanged << QStringList{};
}

void TestCopyEngine::transfers()
{
    QFETCH(QStringList, treeA);
    QFETCH(QStringList, treeB);
    QFETCH(uint, func);
    QFETCH(QByteArrayList, from);
    QFETCH(QByteArrayList, to);
    QFETCH(int, flags);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, asked);
    QFETCH(int, result);
    QFETCH(bool, aborted);
    QFETCH(QStringList, afterA);
    QFETCH(QStringList, afterB);

    const fs::path outside = m_scratch->root() / "outside";
    // These files belong to neither drive. No row may change them, whatever links or paths lead
    // there.
    makeTree(outside, "O", {"secret.txt", "sub/file"});
    makeTree(a(), "A", substituted(treeA));
    makeTree(b(), "B", substituted(treeB));
    // Taken once the links are in place, so it is what kUnchanged stands for.
    const QStringList beforeA = tree(a());
    const QStringList outsideBefore = tree(outside);

    BoxAnswerer answerer(answers);
    const auto ran =
        runOperation(m_scratch->drives(),
                     {.func = func, .from = from, .to = to, .flags = static_cast<WORD>(flags)});
    QCOMPARE(ran.result, result);
    QCOMPARE(answerer.asked, asked);
    QCOMPARE(ran.aborted, aborted ? TRUE : FALSE);
    QCOMPARE(listingText(tree(a())),
             listingText(afterA == kUnchanged ? beforeA : expected(afterA)));
    // $OUT is replaced in the expected list as well, since tree() shows the real text of a link.
    QCOMPARE(listingText(tree(b())), listingText(expected(substituted(afterB))));
    QCOMPARE(tree(outside), outsideBefore);
}

void TestCopyEngine::linksAreCopiedAsLinks_data()
{
    QTest::addColumn<uint>("func");
    QTest::newRow("copy") << FO_COPY;
    QTest::newRow("move") << FO_MOVE;
}

// Links go over as links with the same text, wherever they point; nothing
// they point at is read, copied or deleted.
void TestCopyEngine::linksAreCopiedAsLinks()
{
    QFETCH(uint, func);
    const fs::path outside = m_scratch->root() / "outside";
    makeTree(outside, "O", {"secret.txt", "sub/deeper/file"});
    // The links lead to a folder and a file outside, to a relative path, to the parent folder, to
    // nothing and to the drive's root. Following up or root would lead back into t, so a copy that
    // did so would run in circles.
    const QStringList links =
        substituted({"t/in -> $OUT", "t/file -> $OUT/secret.txt", "t/rel -> d/x", "t/d/x",
                     "t/d/up -> ..", "t/dangling -> $OUT/missing", "t/root -> $A"});
    makeTree(a(), "A", links);
    const QStringList before = tree(a() / "t");
    const QStringList outsideBefore = tree(outside);

    // Merged into a folder of its name, a move takes the copying way as well.
    fs::create_directories(b() / "t");
    QCOMPARE(runOperation(m_scratch->drives(),
                          {.func = func, .from = {"A:\\t"}, .to = {"B:\\"}, .flags = kQuiet})
                 .result,
             0);
    QCOMPARE(listingText(tree(b() / "t")), listingText(before));
    // A move leaves no t behind, and tree() of a missing folder is empty.
    QCOMPARE(tree(a() / "t"), func == FO_MOVE ? QStringList{} : before);
    QCOMPARE(tree(outside), outsideBefore);

    // A link on the way of a source is not taken either.
    QCOMPARE(
        runOperation(m_scratch->drives(),
                     {.func = FO_COPY, .from = {"A:\\t\\in\\*.*"}, .to = {"B:\\"}, .flags = kQuiet})
            .result,
        func == FO_MOVE ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    // After the move t had left drive A, hence the missing path above; after the copy t/in was
    // still there and refused as a link. The folder outside must be untouched either way.
    QCOMPARE(tree(outside), outsideBefore);
}

void TestCopyEngine::permissionsTimesAndOwnerKept()
{
    makeTree(a(), "A", {"t/ro.txt", "t/exec", "t/private", "t/sub/", "t/link -> ro.txt"});
    const fs::path t = a() / "t";
    QCOMPARE(::chmod((t / "ro.txt").c_str(), 0444), 0);
    QCOMPARE(::chmod((t / "exec").c_str(), 04755), 0);
    QCOMPARE(::chmod((t / "private").c_str(), 0600), 0);
    QCOMPARE(::chmod((t / "sub").c_str(), 0555), 0);
    QCOMPARE(::chmod(t.c_str(), 0750), 0);
    // An owner other than the user who runs the test, which takes root to set and to copy.
    QCOMPARE(::lchown((t / "exec").c_str(), 65534, 65534), 0);
    QCOMPARE(::chmod((t / "exec").c_str(), 04755), 0); // a change of owner clears set-id
    // The dot is t itself, so the top folder goes through the same checks as its entries.
    const char *names[] = {"ro.txt", "exec", "private", "sub", "link", "."};
    // Access times recent and past the change, so that reading keeps them.
    const long long now = ::time(nullptr);
    long long stamp = 1000000000;
    std::map<std::string, struct stat> before;
    for (const char *name : names) {
        // The first time is the access, the second the modification. The nanoseconds use all nine
        // digits, so a copy that rounds is caught: to microseconds, 123456789 would become
        // 123456000.
        const struct timespec times[2] = {{now - 100, 123456789}, {stamp, 987654321}};
        // Without AT_SYMLINK_NOFOLLOW the link's turn would change the times of ro.txt instead.
        QCOMPARE(::utimensat(AT_FDCWD, (t / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        // Modification times differ by entry, 1000000000 for ro.txt, 1000001000 for exec and so
        // on, so a time given to the wrong entry shows.
        stamp += 1000;
    }
    // A loop of its own, after the last change to the tree, so that it records the state the copy
    // will find.
    for (const char *name : names)
        QCOMPARE(::lstat((t / name).c_str(), &before[name]), 0);

    QCOMPARE(runOperation(m_scratch->drives(),
                          {.func = FO_COPY, .from = {"A:\\t"}, .to = {"B:\\"}, .flags = kQuiet})
                 .result,
             0);
    for (const char *name : names) {
        const struct stat &was = before[name];
        struct stat now = {};
        QCOMPARE(::lstat((b() / "t" / name).c_str(), &now), 0);
        QCOMPARE(now.st_mode, was.st_mode);
        QCOMPARE(now.st_uid, was.st_uid);
        QCOMPARE(now.st_gid, was.st_gid);
        QCOMPARE(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
        QCOMPARE(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
        QCOMPARE(now.st_atim.tv_sec, was.st_atim.tv_sec);
        QCOMPARE(now.st_atim.tv_nsec, was.st_atim.tv_nsec);
    }
    // This comes last because tree() reads the files, which may move the access times compared
    // above.
    QCOMPARE(listingText(tree(b() / "t")), listingText(tree(t)));
}

void TestCopyEngine::mountsInTheSourceAreNotEntered_data()
{
    // True puts a tmpfs there, false binds a folder of the same filesystem. A bind mount keeps the
    // device number, so comparing device numbers alone would not notice it.
    QTest::addColumn<bool>("tmpfs");
    QTest::addColumn<uint>("func");
    QTest::newRow("other filesystem, copy") << true << FO_COPY;
    QTest::newRow("bind mount, copy") << false << FO_COPY;
    QTest::newRow("other filesystem, move") << true << FO_MOVE;
    QTest::newRow("bind mount, move") << false << FO_MOVE;
}

void TestCopyEngine::mountsInTheSourceAreNotEntered()
{
    QFETCH(bool, tmpfs);
    QFETCH(uint, func);
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    const fs::path source = m_scratch->root() / "mounted";
    fs::create_directories(source);
    makeTree(a(), "A", {"sub/mnt/", "sub/f", "g"});
    testing::ScopedMount mount(source, a() / "sub" / "mnt", tmpfs ? "1m" : nullptr);
    QVERIFY(mount.ok());
    // Filled after the mount, so the files lie in what is mounted and not hidden below it.
    makeTree(a() / "sub" / "mnt", "M", {"precious.txt", "inner/file"});
    const QStringList mountedBefore = tree(a() / "sub" / "mnt");
    fs::create_directories(b() / "into" / "sub"); // a move merging here goes the copying way

    QCOMPARE(runOperation(m_scratch->drives(),
                          {.func = func, .from = {"A:\\*.*"}, .to = {"B:\\into"}, .flags = kQuiet})
                 .result,
             ERROR_ACCESS_DENIED);
    QCOMPARE(tree(a() / "sub" / "mnt"), mountedBefore);
    // The list has no sub/mnt/: the mount point is not even made as an empty folder on B.
    QCOMPARE(listingText(tree(b() / "into")),
             listingText(expected({"g=A:g", "sub/", "sub/f=A:sub/f"})));
    // A move takes what was whole and keeps the folder it could not take all of.
    QCOMPARE(fs::exists(a() / "g"), func == FO_COPY);
    QVERIFY(fs::exists(a() / "sub" / "f"));
    // Named directly, a mount point is refused as well.
    QCOMPARE(runOperation(m_scratch->drives(),
                          {.func = func, .from = {"A:\\sub\\mnt"}, .to = {"B:\\"}, .flags = kQuiet})
                 .result,
             ERROR_ACCESS_DENIED);
    // The refusal comes before anything is created on the target.
    QVERIFY(!fs::exists(b() / "mnt"));
}

void TestCopyEngine::acrossFilesystems_data()
{
    QTest::addColumn<uint>("func");
    QTest::addColumn<bool>("toTrash");
    QTest::newRow("copy") << FO_COPY << false;
    QTest::newRow("move") << FO_MOVE << false;
    QTest::newRow("move, source to the trash") << FO_MOVE << true;
}

// Drive B on a filesystem of its own: a move is a copy and a delete.
void TestCopyEngine::acrossFilesystems()
{
    QFETCH(uint, func);
    QFETCH(bool, toTrash);
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    // Mounted over B's folder while that is still empty. From here on a rename from A to B cannot
    // work, as rename() does not cross filesystems.
    testing::ScopedMount mount({}, b(), "64m");
    QVERIFY(mount.ok());
    const SandboxDriveTable drives(m_scratch->root().string());
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    // The trash lies under this folder, so it is moved into the sandbox; a row that uses the trash
    // would otherwise fill that of the user running the test. The guard below puts the value back
    // even when a comparison fails and leaves early.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((m_scratch->root() / "data").string()));
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldDataHome); });

    makeTree(a(), "A", {"a.txt", "d/x", "d/e/deep", "d/l -> x", "empty/"});
    // 3 << 20 is 3145728 bytes, and "end" makes it 3145731. The odd tail shows a copy that loses
    // its last, partly filled block.
    makeFile(a() / "big.bin", QByteArray(3 << 20, 'z') + "end");
    const QStringList before = tree(a());

    QCOMPARE(
        runOperation(drives, {.func = func,
                              .from = {"A:\\*.*"},
                              .to = {"B:\\"},
                              .flags = static_cast<WORD>(kQuiet | (toTrash ? FOF_ALLOWUNDO : 0))})
            .result,
        0);
    QCOMPARE(listingText(tree(b())), listingText(before));
    QCOMPARE(tree(a()), func == FO_COPY ? before : QStringList{});
    // Without FOF_ALLOWUNDO the trash must not even be created, which the second check below
    // tells.
    const fs::path trash = m_scratch->root() / "data" / "Trash" / "files";
    if (toTrash)
        QCOMPARE(tree(trash), before);
    else
        QVERIFY(!fs::exists(trash));
    QCOMPARE(leftovers(b()), QStringList{});
}

void TestCopyEngine::declinedReplaceAcrossFilesystems_data()
{
    QTest::addColumn<bool>("toTrash");
    QTest::newRow("move") << false;
    QTest::newRow("move, source to the trash") << true;
}

// A replace answered No inside a folder moved to another filesystem: the
// declined file and the folder holding it stay, the rest moves, and the run
// succeeds with the aborted flag, as it does for a single file.
void TestCopyEngine::declinedReplaceAcrossFilesystems()
{
    QFETCH(bool, toTrash);
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    testing::ScopedMount mount({}, b(), "16m");
    QVERIFY(mount.ok());
    const SandboxDriveTable drives(m_scratch->root().string());
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((m_scratch->root() / "data").string()));
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldDataHome); });

    makeTree(a(), "A", {"d/keep.txt", "d/go.txt", "d/sub/deep", "d/sub/keep.txt"});
    makeTree(b(), "B", {"d/keep.txt", "d/sub/keep.txt"});

    // One answer for d/keep.txt and one for d/sub/keep.txt. Both are No, so the order in which the
    // two files come up does not matter.
    BoxAnswerer answerer({"No", "No"});
    const auto ran =
        runOperation(drives, {.func = FO_MOVE,
                              .from = {"A:\\d"},
                              .to = {"B:\\"},
                              .flags = static_cast<WORD>(FOF_SILENT | FOF_MULTIDESTFILES |
                                                         (toTrash ? FOF_ALLOWUNDO : 0))});
    QCOMPARE(ran.result, 0);
    QCOMPARE(answerer.asked.size(), 2);
    QCOMPARE(ran.aborted, TRUE);
    QCOMPARE(listingText(tree(a())),
             listingText(expected(
                 {"d/", "d/keep.txt=A:d/keep.txt", "d/sub/", "d/sub/keep.txt=A:d/sub/keep.txt"})));
    QCOMPARE(listingText(tree(b())),
             listingText(expected({"d/", "d/keep.txt=B:d/keep.txt", "d/go.txt=A:d/go.txt", "d/sub/",
                                   "d/sub/deep=A:d/sub/deep", "d/sub/keep.txt=B:d/sub/keep.txt"})));
    const fs::path trash = m_scratch->root() / "data" / "Trash";
    if (toTrash) {
        // go.txt and deep lie side by side in the trash, without d or sub: their folders stayed on
        // the drive, so the files were put there one by one.
        QCOMPARE(listingText(tree(trash / "files")),
                 listingText(expected({"go.txt=A:d/go.txt", "deep=A:d/sub/deep"})));
        std::ifstream in(trash / "info" / "deep.trashinfo");
        const std::string record(std::istreambuf_iterator<char>(in), {});
        // The record has to name the place the file came from, d/sub, since its place in the trash
        // no longer shows it. The line breaks on both sides make this a match of a whole line.
        QVERIFY2(record.find("\nPath=" + (a() / "d" / "sub" / "deep").string() + "\n") !=
                     std::string::npos,
                 record.c_str());
    } else {
        QVERIFY(!fs::exists(trash));
    }
    QCOMPARE(leftovers(b()), QStringList{});
}

void TestCopyEngine::fullTargetLeavesNoPartialFile_data()
{
    QTest::addColumn<uint>("func");
    QTest::addColumn<bool>("replacing");
    QTest::newRow("new file") << FO_COPY << false;
    QTest::newRow("replacing a file") << FO_COPY << true;
    QTest::newRow("move") << FO_MOVE << false;
}

void TestCopyEngine::fullTargetLeavesNoPartialFile()
{
    QFETCH(uint, func);
    QFETCH(bool, replacing);
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    // The drive holds 1 MiB and the file is 2 << 20 = 2097152 bytes, so writing begins and runs
    // out of room on the way.
    testing::ScopedMount mount({}, b(), "1m");
    QVERIFY(mount.ok());
    const SandboxDriveTable drives(m_scratch->root().string());
    makeFile(a() / "d" / "big.bin", QByteArray(2 << 20, 'z'));
    if (replacing)
        makeTree(b(), "B", {"d/big.bin"});
    const QStringList beforeA = tree(a());
    const QStringList beforeB = tree(b());

    QCOMPARE(
        runOperation(
            drives,
            {.func = func, .from = {"A:\\d\\big.bin"}, .to = {"B:\\d\\big.bin"}, .flags = kQuiet})
            .result,
        ERROR_DISK_FULL);
    QCOMPARE(tree(a()), beforeA);
    // For a new file the folder d may stay, but no part of the file. When replacing, the old file
    // must be whole, so the new content cannot have been written over it.
    QCOMPARE(tree(b()), replacing ? beforeB : QStringList{"d/"});
}

// The delete half of a move takes only what its copy finished: what came or
// changed in the source meanwhile stays, and the run says so.
void TestCopyEngine::moveDeletesOnlyWhatItCopied()
{
    makeTree(a(), "A", {"d/aa", "d/bb", "d/cc", "d/sub/dd"});
    fs::create_directories(b() / "d"); // merging: the copying way
    // The engines take open folders and names instead of drive paths, so the test opens both roots
    // itself.
    UniqueFd aRoot = m_scratch->drives().openRoot('A');
    UniqueFd bRoot = m_scratch->drives().openRoot('B');
    QVERIFY(aRoot && bRoot);
    const auto aId = identityOf(aRoot.get());
    const auto bId = identityOf(bRoot.get());
    QVERIFY(aId && bId);

    // The first plain file copied changes at once; a new file comes beside it.
    std::string changed;
    const auto meddle = [&](std::string_view name) {
        // The order in which the folder lists its files is not known, so whichever of the three
        // comes first is taken. `changed` is empty until then, which limits the change to one
        // file.
        if (changed.empty() && (name == "aa" || name == "bb" || name == "cc")) {
            changed = name;
            std::ofstream(a() / "d" / changed, std::ios::app) << " and more";
            makeFile(a() / "d" / "new", "came during the move");
        }
        return true;
    };
    testing::ItemHook meddling(meddle);
    CopyEngine copier(*aId, *bId, false, {}, meddling.progress());
    MoveEngine mover(copier, nullptr, {});
    const FileError error = mover.move(aRoot.get(), "d", bRoot.get(), "d", "d");
    // Calls the mover directly, because the hook has to act between the copying of a file and the
    // deleting of its source.
    QCOMPARE(error.fault, FileFault::Changed);
    QCOMPARE(shellResult(error), ERROR_ACCESS_DENIED);
    // Makes sure that the hook met a file at all; the comparisons below build on its name.
    QVERIFY(!changed.empty());

    const QString changedName = QString::fromStdString(changed);
    // If aa came first, A keeps d/aa with the text "A:d/aa and more", and d/new. The folder d
    // stays because it is not empty, while the other files and sub are gone.
    QCOMPARE(listingText(tree(a())),
             listingText(expected({"d/", "d/new=came during the move",
                                   "d/" + changedName + "=A:d/" + changedName + " and more"})));
    // B has the text from before the change, so the longer version exists on A alone. Deleting it
    // there would lose it.
    QCOMPARE(listingText(tree(b())),
             listingText(expected({"d/", "d/aa=A:d/aa", "d/bb=A:d/bb", "d/cc=A:d/cc", "d/sub/",
                                   "d/sub/dd=A:d/sub/dd"})));
}

void TestCopyEngine::failedCopyAsNobody_data()
{
    QTest::addColumn<QStringList>("treeB");
    QTest::addColumn<QString>("locked"); // relative to the sandbox
    // Given to the locked entry after the whole sandbox has been handed over: 0555 lets nobody
    // list a folder but not add to it, 0000 keeps even the owner from reading.
    QTest::addColumn<int>("mode");
    QTest::addColumn<uint>("func");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QStringList>("afterB");

    QTest::newRow("read-only target folder")
        << QStringList{"ro/"} << "B/ro" << 0555 << FO_COPY << QByteArray("A:\\d\\f1")
        << QByteArray("B:\\ro") << QStringList{"ro/"};
    // One file that cannot be read does not end the run: f2 is copied, and the result still
    // reports the failure.
    QTest::newRow("unreadable source file, the rest is copied")
        << QStringList{} << "A/d/f1" << 0000 << FO_COPY << QByteArray("A:\\d") << QByteArray("B:\\")
        << QStringList{"d/", "d/f2=A:d/f2"};
    // B has d already, so the move has to merge. f2 reaches B, but drive A must keep both files.
    QTest::newRow("unreadable source file in a move keeps the source")
        << QStringList{"d/"} << "A/d/f1" << 0000 << FO_MOVE << QByteArray("A:\\d")
        << QByteArray("B:\\") << QStringList{"d/", "d/f2=A:d/f2"};
}

// Root may read and write anything, so the run happens in a child that has become nobody.
void TestCopyEngine::failedCopyAsNobody()
{
    QFETCH(QStringList, treeB);
    QFETCH(QString, locked);
    QFETCH(int, mode);
    QFETCH(uint, func);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QStringList, afterB);

    makeTree(a(), "A", {"d/f1", "d/f2"});
    makeTree(b(), "B", treeB);
    giveToNobody(m_scratch->root());
    QCOMPARE(::chmod((m_scratch->root() / locked.toStdString()).c_str(), static_cast<mode_t>(mode)),
             0);
    const QStringList beforeA = tree(a());

    const int code = asNobody([&] {
        return runOperation(m_scratch->drives(),
                            {.func = func, .from = {from}, .to = {to}, .flags = kQuiet})
            .result;
    });
    QVERIFY2(code != -1, "could not become nobody");
    QCOMPARE(code, ERROR_ACCESS_DENIED);
    // The lock is taken off before the trees are read. A listing shows no modes, so this does not
    // disturb the comparison with beforeA.
    QCOMPARE(::chmod((m_scratch->root() / locked.toStdString()).c_str(), 0755), 0);
    QCOMPARE(listingText(tree(b())), listingText(expected(afterB)));
    QCOMPARE(tree(a()), beforeA);
}

// A copy that cannot keep the owner (nobody copying root's file) never
// becomes set-id to its new owner's name on someone else's behalf.
void TestCopyEngine::setIdGoesOnlyWithTheOwner()
{
    makeTree(a(), "A", {"s"});
    // 06755 is 0755 with the set-user-id and set-group-id bits, 04000 and 02000.
    QCOMPARE(::chmod((a() / "s").c_str(), 06755), 0);
    fs::permissions(m_scratch->root(), fs::perms(0755));
    // Only the target drive goes to nobody. The source stays root's, so it can be read but its
    // owner cannot be kept.
    QCOMPARE(::chown(b().c_str(), 65534, 65534), 0);

    const int code = asNobody([&] {
        return runOperation(m_scratch->drives(),
                            {.func = FO_COPY, .from = {"A:\\s"}, .to = {"B:\\"}, .flags = kQuiet})
            .result;
    });
    QVERIFY2(code != -1, "could not become nobody");
    QCOMPARE(code, 0);
    struct stat st = {};
    QCOMPARE(::stat((b() / "s").c_str(), &st), 0);
    QCOMPARE(st.st_uid, uid_t(65534));
    // 06755 without the two set-id bits is 0755: the ordinary permissions are kept, and nothing
    // runs as nobody because root's file did so as root.
    QCOMPARE(st.st_mode & 07777, mode_t(0755));
    QCOMPARE(readAll(b() / "s"), QByteArray("A:s"));
}

void TestCopyEngine::ownerAndModeAsTheSourceHas_data()
{
    QTest::addColumn<QStringList>("entries"); // of folder d of drive A, see makeOwned()
    QTest::addColumn<int>("firstListedMode"); // given to d's first file; 0: none
    QTest::addColumn<QString>("into");        // "name MODE UID:GID [acl]" in B; "": B
    QTest::addColumn<int>("umask");
    QTest::addColumn<bool>("nobody"); // the copy runs as nobody, else as root

    // Each folder holds two files of one mode at least: what the first one
    // got there shows, and the second is told by it.
    const QStringList rootsFiles{"d/ 0755 0:0", "d/f 0644 0:0", "d/f2 0644 0:0"};
    const QStringList nobodysFiles{"d/ 0755 65534:65534", "d/f 0644 65534:65534",
                                   "d/f2 0644 65534:65534"};
    // Files of root and links of another user take turns, eight of each, so an owner noted for one
    // kind and wrongly used for the other would show.
    QStringList links = {"d/ 0755 0:0"};
    for (int i = 0; i < 8; ++i)
        links << QString("d/f%1 0644 0:0").arg(i) << QString("d/l%1 -> f0 65534:65534").arg(i);

    QTest::newRow("files of other owners, copied as root")
        << rootsFiles + QStringList{"d/theirs 0644 65534:65534", "d/their-group 0644 0:65534",
                                    "d/sub/ 0755 65534:65534", "d/sub/f 0644 65534:65534",
                                    "d/sub/f2 0644 65534:65534"}
        << 0 << "" << 022 << false;
    // In a set-group-id folder the kernel gives new entries the folder's group, here 65534, and
    // new folders the set-group-id bit too. The source has group 0 and no such bit, so both have
    // to be put right.
    QTest::newRow("a set-group-id target folder gives its group, as root")
        << rootsFiles + QStringList{"d/g 0600 0:0", "d/l -> f 0:0"} << 0 << "into 2775 0:65534"
        << 022 << false;
    // The inherited group is the right one here, so what could go wrong is the set-group-id bit
    // that the new folder d takes on.
    QTest::newRow("a private folder into a set-group-id folder of its group")
        << QStringList{"d/ 0700 0:0", "d/f 0644 0:0", "d/f2 0644 0:0"} << 0 << "into 2775 0:0"
        << 022 << false;
    QTest::newRow("set-id and sticky bits, as root")
        << QStringList{"d/ 0755 0:0",      "d/f 0755 0:0",     "d/s 4755 0:0",
                       "d/g 2755 0:0",     "d/t 1755 0:0",     "d/sub/ 2755 0:65534",
                       "d/sub/f 0644 0:0", "d/sub/f2 0644 0:0"}
        << 0 << "" << 022 << false;
    // Under umask 077 a file asked for with 0644 is created as 0600, so the copy cannot rely on
    // the mode it passes when creating.
    QTest::newRow("umask 077") << rootsFiles + QStringList{"d/x 0755 0:0", "d/l -> f 0:0"} << 0
                               << "" << 077 << false;
    // Where a folder has a default access list, the kernel uses that and not the umask. With rwx,
    // r-x and nothing, 0644 comes out as 0640.
    QTest::newRow("the target folder's default access list, not the umask")
        << rootsFiles + QStringList{"d/x 0755 0:0"} << 0 << "into 0755 0:0 acl" << 022 << false;
    // Under umask 027 a file of mode 0600 is created just as asked, but 0644 turns into 0640. That
    // the first file needed no correction therefore says nothing about those after it.
    QTest::newRow("a private file first, then readable ones, umask 027")
        << rootsFiles + QStringList{"d/f3 0644 0:0", "d/f4 0644 0:0"} << 0600 << "" << 027 << false;
    QTest::newRow("links of another owner among files") << links << 0 << "" << 022 << false;
    // New entries get group 1234 from the folder. The copy must give them 65534 back, which an
    // owner may do without root, as it is the group nobody belongs to.
    QTest::newRow("as nobody, into a set-group-id folder of a group it is not in")
        << nobodysFiles + QStringList{"d/g 0600 65534:65534", "d/l -> f 65534:65534"} << 0
        << "into 2775 65534:1234" << 022 << true;
    // Without root, a file of mode 0444 takes no further attributes, not even from its owner, so
    // that mode has to be set after them.
    QTest::newRow("as nobody, read-only files")
        << nobodysFiles + QStringList{"d/r 0444 65534:65534", "d/r2 0444 65534:65534"} << 0
        << "into 0755 65534:65534" << 022 << true;
    QTest::newRow("as nobody, umask 077") << nobodysFiles + QStringList{"d/x 0755 65534:65534"} << 0
                                          << "into 0755 65534:65534" << 077 << true;
}

// What the target makes of a new entry (the creds, a set-group-id folder,
// the umask or a default access list) never shows in the copy, whose owner,
// group and mode are the source's, kind and set-id bits included.
void TestCopyEngine::ownerAndModeAsTheSourceHas()
{
    QFETCH(QStringList, entries);
    QFETCH(int, firstListedMode);
    QFETCH(QString, into);
    QFETCH(int, umask);
    QFETCH(bool, nobody);

    // The child may run as nobody, who has to be able to pass through these folders.
    for (const fs::path &folder : {m_scratch->root(), a(), b()})
        fs::permissions(folder, fs::perms(0755));
    makeOwned(a(), entries);
    // A failed QCOMPARE in makeOwned() returns from makeOwned() alone, so the test has to look for
    // the failure and stop by itself.
    if (QTest::currentTestFailed())
        return;
    if (firstListedMode) {
        // The engine meets the files in listing order, which depends on the filesystem, so the
        // first one is looked up and not assumed to be f.
        const fs::path first = firstListedFile(a() / "d");
        QVERIFY(!first.empty());
        QCOMPARE(::chmod(first.c_str(), static_cast<mode_t>(firstListedMode)), 0);
    }
    fs::path target = b();
    if (!into.isEmpty()) {
        const QStringList parts = into.split(' ');
        target = b() / parts[0].toStdString();
        // "into 2775 0:65534" is put together again as "into/ 2775 0:65534"; the slash makes
        // makeOwned() create a folder.
        makeOwned(b(), {parts[0] + "/ " + parts[1] + ' ' + parts[2]});
        if (QTest::currentTestFailed())
            return;
        if (parts.size() > 3 && !giveDefaultAccessList(target))
            QSKIP("the scratch folder's filesystem keeps no access lists");
    }
    // Taken after the last change of mode, so it holds the first file's special mode too.
    const QStringList before = ownership(a() / "d");

    const DriveTable &drives = m_scratch->drives();
    // The umask is set in the child in both cases, root or nobody, so the test's own umask stays
    // as it was.
    const int code = inChild(nobody, [&] {
        ::umask(static_cast<mode_t>(umask));
        const UniqueFd aRoot = drives.openRoot('A');
        const UniqueFd bRoot = drives.openRoot('B');
        // Opened in the child, after the change of user, so the folders are reached with the
        // rights the copy will have.
        const UniqueFd to(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const auto aId = aRoot ? identityOf(aRoot.get()) : std::nullopt;
        const auto bId = bRoot ? identityOf(bRoot.get()) : std::nullopt;
        struct statx st = {};
        // A failed preparation gives 2 and an error from the copy gives 1, so the comparison with
        // 0 below tells the two apart.
        if (!to || !aId || !bId || look(aRoot.get(), "d", st) != 0)
            return 2;
        CopyEngine copier(*aId, *bId, false, {}, {});
        return copier.copy(aRoot.get(), "d", st, to.get(), {CopyEngine::Placement::New, "d"}) ? 1
                                                                                              : 0;
    });
    QVERIFY2(code != -1, "could not become nobody");
    QCOMPARE(code, 0);
    // Covers the folder d itself as well, which ownership() lists as a dot.
    QCOMPARE(listingText(ownership(target / "d")), listingText(before));
}

void TestCopyEngine::cancelMidCopy()
{
    // 10 * 50 = 500 files, so stopping after 200 items falls well inside the tree.
    const int folders = 10, files = 50;
    for (int d = 0; d < folders; ++d) {
        const fs::path dir = a() / "top" / ("d" + std::to_string(d));
        fs::create_directories(dir);
        // Each file holds a number of its own, from 0 to 499, so a copy under the wrong name is
        // noticed.
        for (int f = 0; f < files; ++f)
            makeFile(dir / ("f" + std::to_string(f)), QByteArray::number(d * files + f));
    }
    const QStringList before = tree(a());
    QWidget owner;
    owner.show();
    // The operation takes its owner as a handle, so the widget is registered first. It lives on
    // this function's stack and is taken out again after the run.
    const HWND h = handles().windows.add(QPointer<QWidget>(&owner));

    QString title;
    QWidget *parent = nullptr;
    // Held in the middle of the tree, with its window up, until Cancel is pressed.
    testing::StepHold hold;
    hold.holdAt(200);
    const testing::CancelWhenHeld canceller(hold, [&](QProgressDialog *dialog) {
        title = dialog->windowTitle();
        parent = dialog->parentWidget();
    });
    // FOF_SILENT is left out, since the test needs the progress window for its Cancel button.
    const auto ran = runOperation(m_scratch->drives(),
                                  {.func = FO_COPY,
                                   .from = {"A:\\top"},
                                   .to = {"B:\\"},
                                   .flags = FOF_NOCONFIRMATION | FOF_MULTIDESTFILES,
                                   .owner = h},
                                  &hold);
    const int result = ran.result;
    handles().windows.remove(h);

    // Checked before the results: without a press on Cancel they would say nothing about
    // cancelling.
    QVERIFY2(canceller.pressed(), "the run was not held with its window up");
    QCOMPARE(result, ERROR_CANCELLED);
    QCOMPARE(ran.aborted, TRUE);
    QCOMPARE(title, QStringLiteral("Copying to B:"));
    QCOMPARE(parent, &owner);
    QCOMPARE(tree(a()), before);
    // Stopped midway, and every file that arrived arrived whole.
    const QStringList copied = tree(b());
    const QStringList copiedFiles = copied.filter(" = ");
    // Each item done is one file or one finished folder: 200 of them, no more.
    QVERIFY(copiedFiles.size() > 150);
    QVERIFY(copiedFiles.size() <= 200);
    // An entry holds the path and the hash of the content, so a file cut short would not be found
    // in the listing of the source.
    for (const QString &entry : copiedFiles)
        QVERIFY2(before.contains(entry), qPrintable(entry));
    QCOMPARE(leftovers(b()), QStringList{});
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestCopyEngine::boxesBelongToTheOwner()
{
    makeTree(a(), "A", {"a.txt"});
    makeTree(b(), "B", {"a.txt"});
    QWidget owner;
    owner.show();
    const HWND h = handles().windows.add(QPointer<QWidget>(&owner));
    // One answer for the replace box and one for the folder box.
    BoxAnswerer answerer({"Yes", "Yes"});
    // The same source goes to two targets: the first meets an a.txt on B and asks about replacing
    // it, the second needs the missing folder new and asks about creating it. So one run shows the
    // owner of both kinds of box.
    QCOMPARE(runOperation(m_scratch->drives(), {.func = FO_COPY,
                                                .from = {"A:\\a.txt", "A:\\a.txt"},
                                                .to = {"B:\\", "B:\\new\\a.txt"},
                                                .flags = FOF_SILENT | FOF_MULTIDESTFILES,
                                                .owner = h})
                 .result,
             0);
    handles().windows.remove(h);
    QCOMPARE(answerer.titles, (QStringList{"Confirm File Replace", "Create Folder"}));
    QCOMPARE(answerer.parents, (QList<QWidget *>{&owner, &owner}));
    QCOMPARE(readAll(b() / "a.txt"), QByteArray("A:a.txt"));
    QCOMPARE(readAll(b() / "new" / "a.txt"), QByteArray("A:a.txt"));
}

// The message boxes and progress windows need a full QApplication, which this macro makes.
QTEST_MAIN(TestCopyEngine)
#include "tst_copy_engine.moc"
