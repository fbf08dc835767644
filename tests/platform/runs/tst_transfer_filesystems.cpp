// SPDX-License-Identifier: GPL-3.0-or-later
// Copies and moves between real filesystems: what arrives, what stays, and
// that a move never lets go of a source its copy does not hold whole.

#include "platform/drives/sandbox_drive_table.h"
#include "platform/fileops/copy_engine.h"
#include "platform/fileops/filesystem_magic.h"
#include "platform/fileops/move_engine.h"
#include "platform/shell/shell_result.h"
#include "platform/shell/transfer_errors.h"

#include "tests/support/file_operation_run.h"
#include "tests/support/item_hook.h"
#include "tests/support/privilege.h"
#include "tests/support/scratch_drives.h"
#include "tests/support/tree.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace platform;
using testing::runOperation;

namespace {

// No progress and no questions, so a clash of names comes back in the run's result, as
// ERROR_ALREADY_EXISTS does in the tests of folded names.
constexpr int kQuiet = FOF_SILENT | FOF_NOCONFIRMATION | FOF_MULTIDESTFILES;

// A file that cannot be opened reads as empty, just as an empty one does. Comparing with text that
// is not empty therefore also shows that the file is there; tests for absence use access()
// instead.
QByteArray readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The stream is a temporary that ends with the statement, so its buffer is flushed and the file
// closed before this returns. The engine, which goes on next, then sees the longer file.
void append(const std::string &path, const QByteArray &more)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << more.toStdString();
}

// Writes over the first bytes of a file, leaving its size as it was.
void overwrite(const std::string &path, const QByteArray &bytes)
{
    // Without O_TRUNC the bytes past the new ones survive. The size holds as long as the new bytes
    // are no longer than the file, as with 4 over 100000 in changedSourceStays.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(::pwrite(fd, bytes.constData(), bytes.size(), 0), ssize_t(bytes.size()));
    ::close(fd);
}

// Reads the attribute of the entry itself, not of what a link points to. A failure of any kind, be
// it a missing attribute, a filesystem without them or a value over 4096 bytes, gives "(none)",
// which stays distinct from an empty value.
QByteArray attribute(const std::string &path, const char *name)
{
    char value[4096];
    const ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? QByteArray("(none)") : QByteArray(value, n);
}

// An access list in the kernel's form: owner rw-, user nobody r--, group r--, mask r--, other ---.
QByteArray accessList()
{
    // Two 16-bit fields and one of 32 bits make 8 bytes without padding, so the array can be
    // appended as it lies in memory.
    struct Entry
    {
        quint16 tag, perm;
        quint32 id;
    };
    // The kernel takes the entries in ascending order of tag, and the entry for a named user makes
    // the mask compulsory. 0xffffffff fills the id where an entry names nobody. Set on a file, the
    // list shows in its mode as 0640: the group bits carry the mask, not the group's own entry.
    const Entry entries[] = {{0x01, 6, 0xffffffff},
                             {0x02, 4, 65534},
                             {0x04, 4, 0xffffffff},
                             {0x10, 4, 0xffffffff},
                             {0x20, 0, 0xffffffff}};
    QByteArray acl;
    // The header is this one 32-bit number; with five entries of 8 bytes the value comes to 44
    // bytes.
    const quint32 version = 2;
    acl.append(reinterpret_cast<const char *>(&version), sizeof version);
    acl.append(reinterpret_cast<const char *>(entries), sizeof entries);
    return acl;
}

// Does not follow links. If the entry is missing, the result stays all zero, so a check for a link
// count of 1 or 3 fails instead of reading stray memory.
struct stat statOf(const std::string &path)
{
    struct stat st = {};
    ::lstat(path.c_str(), &st);
    return st;
}

// Runs a program in this process's mount namespace; true when it exits with 0.
bool runs(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A program that is not installed never starts, and waitForFinished() then gives false, as it
    // does after 60 seconds. Callers can thus skip a test where a tool is missing.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// Each test row gets a fresh root with the folders A and B, which the sandbox drive table serves
// as drives A: and B:. A test first mounts what it needs over them, then writes its files, since a
// mount hides what the folder held before. It then runs the operation and checks both sides
// through plain paths. The bind mount test writes first, because the folder it binds must exist.
class TestTransferFilesystems : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void changedSourceStays_data();
    void changedSourceStays();
    void hardLinksStayLinks_data();
    void hardLinksStayLinks();
    void attributesAndHolesKept_data();
    void attributesAndHolesKept();
    void fatTarget_data();
    void fatTarget();
    void namesFoldedByTheTargetKeepTheirSource_data();
    void namesFoldedByTheTargetKeepTheirSource();
    void foldedNameOfARenameKeepsItsSource();
    void copyIntoItselfThroughABindMount_data();
    void copyIntoItselfThroughABindMount();
    void movedDataIsOnTheDeviceBeforeTheSourceGoes();

private:
    std::string a() const { return m_root + "/A"; }
    std::string b() const { return m_root + "/B"; }
    QStringList listing(const std::string &dir) const
    {
        return testing::treeListing(QString::fromStdString(dir));
    }

    // Filesystems for one test, undone in cleanup(); each skips the test where refused.
    bool mountTmpfs(const std::string &at, const char *size);
    bool mountExt4Image(const std::string &at, const QStringList &mkfsOptions);
    bool mountFatImage(const std::string &at);
    bool bind(const std::string &from, const std::string &at);

    // Owns the scratch tree and deletes it when reset, so it has to outlast each mount made inside
    // it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_root;
    // Mount points in the order they were made. cleanup() walks them backwards, and their count
    // numbers the ext4 images, so a mount that is not recorded here would be left behind and could
    // make two images share a name.
    std::vector<std::string> m_mounts;
    bool m_canMount = false;
};

void TestTransferFilesystems::initTestCase()
{
    // Once is enough: the namespace lasts as long as the process, and the mount tools started by
    // runs() inherit it.
    m_canMount = testing::enterPrivateMountNamespace();
}

void TestTransferFilesystems::init()
{
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_root = m_dir->path().toStdString();
    QVERIFY(::mkdir(a().c_str(), 0755) == 0 && ::mkdir(b().c_str(), 0755) == 0);
}

void TestTransferFilesystems::cleanup()
{
    // Last mounted goes first, as a later mount may rest on an earlier one. MNT_DETACH takes a
    // mount out of the tree even while something still holds a file open in it. This must come
    // before m_dir is reset, or deleting the tree would reach into the mounted filesystems.
    for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
        ::umount2(it->c_str(), MNT_DETACH);
    // With the list empty, the next test's first image is ext4-0.img again.
    m_mounts.clear();
    m_dir.reset();
}

bool TestTransferFilesystems::mountTmpfs(const std::string &at, const char *size)
{
    const std::string options = std::string("size=") + size;
    // A tmpfs has no device, so the first argument is just a label. The options carry the size
    // limit, for example "size=16m".
    if (::mount("brelvox-test", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return false;
    m_mounts.push_back(at);
    return true;
}

bool TestTransferFilesystems::mountExt4Image(const std::string &at, const QStringList &mkfsOptions)
{
    const QString image =
        QString::fromStdString(m_root + "/ext4-" + std::to_string(m_mounts.size()) + ".img");
    // -F lets mkfs work on a plain file instead of a block device, and the trailing 32M has it
    // create the image at that size. The mount is tried only once mkfs has succeeded.
    if (!runs("mkfs.ext4", QStringList{"-q", "-F"} + mkfsOptions + QStringList{image, "32M"}) ||
        !runs("mount", {"-o", "loop", image, QString::fromStdString(at)}))
        return false;
    // Recorded before anything else can go wrong. The lost+found folder that mkfs makes is then
    // removed, as it would show up in listings compared with those of the other drive.
    m_mounts.push_back(at);
    ::rmdir((at + "/lost+found").c_str());
    return true;
}

bool TestTransferFilesystems::mountFatImage(const std::string &at)
{
    const QString image = QString::fromStdString(m_root + "/fat.img");
    // -C creates the image, with its size given in KiB: 32768 is 32 MiB.
    if (!runs("mkfs.fat", {"-C", image, "32768"}) ||
        !runs("fusefat", {"-o", "rw+", image, QString::fromStdString(at)}))
        return false;
    // Recorded before the check below, so that cleanup() undoes the mount even when the check
    // turns it down.
    m_mounts.push_back(at);
    struct statfs fs = {};
    // An exit code of 0 is not enough: the folder itself must report FUSE. Otherwise a test would
    // run on the plain folder underneath and say nothing about FAT.
    return ::statfs(at.c_str(), &fs) == 0 && fs.f_type == magic::kFuse;
}

// Both paths show the same folder afterwards: what is written through one appears in the other.
// MS_BIND without MS_REC leaves out mounts that lie below the source.
bool TestTransferFilesystems::bind(const std::string &from, const std::string &at)
{
    if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    m_mounts.push_back(at);
    return true;
}

// When and how the source is touched. The WhileRead values act from the opened hook, before the
// data has been read; AppendOnceCopied acts from the progress hook, after it. They travel through
// the data table as int.
enum class Meddle { None, AppendWhileRead, OverwriteWhileRead, AppendOnceCopied };

void TestTransferFilesystems::changedSourceStays_data()
{
    QTest::addColumn<int>("meddle");
    QTest::addColumn<bool>("stays");
    QTest::newRow("left alone") << int(Meddle::None) << false;
    QTest::newRow("appended to once open") << int(Meddle::AppendWhileRead) << true;
    QTest::newRow("overwritten in place once open") << int(Meddle::OverwriteWhileRead) << true;
    QTest::newRow("appended to once copied") << int(Meddle::AppendOnceCopied) << true;
}

// A source whose clocks count whole seconds (ext4 with 128-byte inodes; FAT
// counts two), moved to another filesystem while someone writes to it: the
// copy takes all the file has when it is read, and the source stays unless it
// is still what was copied.
void TestTransferFilesystems::changedSourceStays()
{
    QFETCH(int, meddle);
    QFETCH(bool, stays);
    if (!mountExt4Image(a(), {"-I", "128"}))
        QSKIP("could not mount an ext4 image on this machine");
    QVERIFY(mountTmpfs(b(), "16m"));
    const QByteArray original(100000, 'o');
    testing::writeFile(QString::fromStdString(a() + "/log"), original);
    const std::string log = a() + "/log";

    // The engines are driven directly here instead of through runOperation(), because the test
    // needs hooks inside the copy.
    const SandboxDriveTable drives(m_root);
    UniqueFd aRoot = drives.openRoot('A');
    UniqueFd bRoot = drives.openRoot('B');
    QVERIFY(aRoot && bRoot);
    const auto aId = identityOf(aRoot.get());
    const auto bId = identityOf(bRoot.get());
    QVERIFY(aId && bId);
    // Both hooks hold meddle and log by reference, so these must live until move() has returned.
    // An append made here comes too late for the copy: the source grows to 100004 bytes while the
    // target keeps 100000.
    testing::ItemHook copied([&](std::string_view) {
        if (meddle == int(Meddle::AppendOnceCopied))
            append(log, "more");
        return true;
    });
    CopyEngine copier(*aId, *bId, false, {}, copied.progress());
    // The source is open but not yet read, so what is written here does reach the target: an
    // append gives a copy of 100004 bytes.
    copier.onOpened([&](std::string_view) {
        if (meddle == int(Meddle::AppendWhileRead))
            append(log, "more");
        else if (meddle == int(Meddle::OverwriteWhileRead))
            overwrite(log, "NEW!");
    });
    MoveEngine mover(copier, nullptr, {});

    const FileError error = mover.move(aRoot.get(), "log", bRoot.get(), "log", "log");
    // Changed is expected even where the copy holds all the new bytes: the file is no longer the
    // one looked at before the open, and that alone keeps the source.
    QCOMPARE(error.fault, stays ? FileFault::Changed : FileFault::None);
    QCOMPARE(shellResult(error), stays ? ERROR_ACCESS_DENIED : 0);
    // What the source holds after the meddling. The overwrite swaps 4 bytes for 4, so the size
    // stays at 100000 and gives no hint of the change.
    const QByteArray now = meddle == int(Meddle::AppendWhileRead)      ? original + "more"
                           : meddle == int(Meddle::OverwriteWhileRead) ? "NEW!" + original.mid(4)
                           : meddle == int(Meddle::AppendOnceCopied)   ? original + "more"
                                                                       : original;
    QCOMPARE(::access(log.c_str(), F_OK) == 0, stays);
    if (stays)
        QCOMPARE(readAll(log), now);
    // What was there once it was read arrived, to its end.
    QCOMPARE(readAll(b() + "/log"), meddle == int(Meddle::AppendOnceCopied) ? original : now);
}

void TestTransferFilesystems::hardLinksStayLinks_data()
{
    QTest::addColumn<uint>("func");
    QTest::addColumn<bool>("toTrash");
    QTest::newRow("copy") << FO_COPY << false;
    QTest::newRow("move") << FO_MOVE << false;
    QTest::newRow("move, source to the trash") << FO_MOVE << true;
}

// Three names of one file in a folder moved to another filesystem: they
// arrive as three names of one file, and the source goes whole though each
// unlink bumps the change time the other names share.
void TestTransferFilesystems::hardLinksStayLinks()
{
    QFETCH(uint, func);
    QFETCH(bool, toTrash);
    QVERIFY(mountTmpfs(b(), "16m"));
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_root + "/data"));
    // Runs on every way out, a failed check included, so later tests do not inherit the trash
    // folder of a scratch tree already deleted.
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldDataHome); });
    testing::writeFile(QString::fromStdString(a() + "/d/one"), "shared");
    testing::writeFile(QString::fromStdString(a() + "/d/other"), "alone");
    QVERIFY(::mkdir((a() + "/d/sub").c_str(), 0755) == 0);
    QCOMPARE(::link((a() + "/d/one").c_str(), (a() + "/d/two").c_str()), 0);
    QCOMPARE(::link((a() + "/d/one").c_str(), (a() + "/d/sub/three").c_str()), 0);
    // Paths in a listing are relative to the folder listed, so this one list serves for A, for B
    // and for the trash.
    const QStringList before = listing(a());

    QCOMPARE(runOperation(SandboxDriveTable(m_root),
                          {.func = func,
                           .from = {"A:\\d"},
                           .to = {"B:\\"},
                           .flags = static_cast<WORD>(kQuiet | (toTrash ? FOF_ALLOWUNDO : 0))})
                 .result,
             0);
    QCOMPARE(listing(b()), before);
    const struct stat one = statOf(b() + "/d/one");
    // Three names, one, two and sub/three; had each been copied by itself, the count would be 1
    // and the inodes would differ. The file "other" guards the opposite mistake of linking files
    // that merely travel together.
    QCOMPARE(one.st_nlink, nlink_t(3));
    QCOMPARE(statOf(b() + "/d/two").st_ino, one.st_ino);
    QCOMPARE(statOf(b() + "/d/sub/three").st_ino, one.st_ino);
    QCOMPARE(statOf(b() + "/d/other").st_nlink, nlink_t(1));
    QCOMPARE(listing(a()), func == FO_COPY ? before : QStringList{});
    if (toTrash)
        QCOMPARE(listing(m_root + "/data/Trash/files"), before);
}

void TestTransferFilesystems::attributesAndHolesKept_data()
{
    QTest::addColumn<uint>("func");
    QTest::newRow("copy") << FO_COPY;
    QTest::newRow("move") << FO_MOVE;
}

// Extended attributes and access lists go with a file and a folder, and a
// sparse file of 1 GiB fits a 16 MiB target as it does the source.
void TestTransferFilesystems::attributesAndHolesKept()
{
    QFETCH(uint, func);
    // The 16 MiB target is the real test of the holes: written out in full, the 1 GiB file could
    // not fit.
    QVERIFY(mountTmpfs(a(), "64m"));
    QVERIFY(mountTmpfs(b(), "16m"));
    const std::string d = a() + "/d";
    testing::writeFile(QString::fromStdString(d + "/noted"), "with attributes");
    QCOMPARE(::setxattr((d + "/noted").c_str(), "user.origin", "camera", 6, 0), 0);
    const QByteArray acl = accessList();
    if (::setxattr((d + "/noted").c_str(), "system.posix_acl_access", acl.constData(), acl.size(),
                   0) != 0)
        QSKIP("this tmpfs keeps no access lists");
    QCOMPARE(::setxattr(d.c_str(), "user.folder", "kept", 4, 0), 0);
    // Set after "noted" was written, so that file carries the list given to it above and not an
    // inherited one. Files made in the folder from here on, such as "sparse", do inherit from it.
    QCOMPARE(::setxattr(d.c_str(), "system.posix_acl_default", acl.constData(), acl.size(), 0), 0);
    {
        const int fd = ::open((d + "/sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        // Six bytes at 512 MiB, then a size of 1 GiB, leave a hole on each side of the data, so
        // both a leading and a trailing hole must survive.
        QCOMPARE(::pwrite(fd, "middle", 6, 512 << 20), ssize_t(6));
        QCOMPARE(::ftruncate(fd, off_t(1) << 30), 0);
        ::close(fd);
    }
    // Taken before the run, as a move leaves no source to ask.
    const struct stat sourceNoted = statOf(d + "/noted");

    QCOMPARE(runOperation(SandboxDriveTable(m_root),
                          {.func = func, .from = {"A:\\d"}, .to = {"B:\\"}, .flags = kQuiet})
                 .result,
             0);
    const std::string t = b() + "/d";
    QCOMPARE(attribute(t + "/noted", "user.origin"), QByteArray("camera"));
    QCOMPARE(attribute(t + "/noted", "system.posix_acl_access"), acl);
    QCOMPARE(statOf(t + "/noted").st_mode, sourceNoted.st_mode);
    QCOMPARE(attribute(t, "user.folder"), QByteArray("kept"));
    QCOMPARE(attribute(t, "system.posix_acl_default"), acl);
    const struct stat sparse = statOf(t + "/sparse");
    QCOMPARE(sparse.st_size, off_t(1) << 30);
    // st_blocks counts units of 512 bytes, so the limit is 128 of them. That leaves room for the
    // few blocks around "middle" but not for a hole written out as zeros.
    QVERIFY2(sparse.st_blocks * 512 <= 64 * 1024, qPrintable(QString::number(sparse.st_blocks)));
    {
        const int fd = ::open((t + "/sparse").c_str(), O_RDONLY | O_CLOEXEC);
        char middle[6] = {};
        QCOMPARE(::pread(fd, middle, sizeof middle, 512 << 20), ssize_t(6));
        ::close(fd);
        QCOMPARE(QByteArray(middle, 6), QByteArray("middle"));
    }
    QCOMPARE(::access(d.c_str(), F_OK) == 0, func == FO_COPY);
}

void TestTransferFilesystems::fatTarget_data()
{
    QTest::addColumn<uint>("func");
    QTest::newRow("copy") << FO_COPY;
    QTest::newRow("move") << FO_MOVE;
}

// A FAT stick through FUSE holds neither modes, owners, attributes nor hard
// links: none of that fails a copy, and a move still takes every source.
void TestTransferFilesystems::fatTarget()
{
    QFETCH(uint, func);
    if (!mountFatImage(b()))
        QSKIP("could not mount a FAT image through fusefat on this machine");
    testing::writeFile(QString::fromStdString(a() + "/d/run.sh"), "#!/bin/sh\n");
    QCOMPARE(::chmod((a() + "/d/run.sh").c_str(), 0755), 0);
    testing::writeFile(QString::fromStdString(a() + "/d/noted.txt"), "noted");
    QCOMPARE(::setxattr((a() + "/d/noted.txt").c_str(), "user.origin", "camera", 6, 0), 0);
    // With no hard links on the target, again.txt has to arrive as a file of its own with the same
    // content, which the listing checks by name.
    QCOMPARE(::link((a() + "/d/noted.txt").c_str(), (a() + "/d/again.txt").c_str()), 0);
    testing::writeFile(QString::fromStdString(a() + "/d/sub/deep.txt"), "deep");
    QCOMPARE(::chmod((a() + "/d/sub").c_str(), 0750), 0);
    const QStringList before = listing(a());

    QCOMPARE(runOperation(SandboxDriveTable(m_root),
                          {.func = func, .from = {"A:\\d"}, .to = {"B:\\"}, .flags = kQuiet})
                 .result,
             0);
    QCOMPARE(listing(b()), before);
    QCOMPARE(listing(a()), func == FO_COPY ? before : QStringList{});
}

void TestTransferFilesystems::namesFoldedByTheTargetKeepTheirSource_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("whole"); // a folder moved whole stays whole
    QTest::newRow("files named one by one")
        << QByteArray("A:\\d\\*.*") << QByteArray("B:\\d") << false;
    QTest::newRow("inside a folder merged") << QByteArray("A:\\d") << QByteArray("B:\\") << true;
}

// "a.txt" and "A.TXT" moved without questions onto FAT, which takes them for
// one name: one arrives, the other keeps its source, and the run fails.
void TestTransferFilesystems::namesFoldedByTheTargetKeepTheirSource()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(bool, whole);
    if (!mountFatImage(b()))
        QSKIP("could not mount a FAT image through fusefat on this machine");
    testing::writeFile(QString::fromStdString(a() + "/d/a.txt"), "small");
    testing::writeFile(QString::fromStdString(a() + "/d/A.TXT"), "CAPITAL");
    testing::writeFile(QString::fromStdString(a() + "/d/sub/x"), "x");
    testing::writeFile(QString::fromStdString(a() + "/d/SUB/y"), "y");
    // The target folder must already exist: the first row names it as its destination, and in the
    // second the moved folder merges into it.
    QVERIFY(::mkdir((b() + "/d").c_str(), 0755) == 0);
    const QStringList before = listing(a());

    QCOMPARE(runOperation(SandboxDriveTable(m_root),
                          {.func = FO_MOVE, .from = {from}, .to = {to}, .flags = kQuiet})
                 .result,
             ERROR_ALREADY_EXISTS);
    // Which of the two arrives depends on the order the folder is read in, so either is accepted.
    // FAT finds the file by this spelling whichever one was stored.
    const QByteArray arrived = readAll(b() + "/d/a.txt");
    QVERIFY2(arrived == "small" || arrived == "CAPITAL", arrived.constData());
    const char *other = arrived == "small" ? "/d/A.TXT" : "/d/a.txt";
    QCOMPARE(readAll(a() + other), arrived == "small" ? QByteArray("CAPITAL") : "small");
    // The folders sub and SUB fold into one name as well, so at least one of their files must
    // still be at the source.
    QCOMPARE(::access((a() + "/d/sub/x").c_str(), F_OK) == 0 ||
                 ::access((a() + "/d/SUB/y").c_str(), F_OK) == 0,
             true);
    // A folder moved whole gives up nothing when part of it fails: even the file that did arrive
    // keeps its source.
    if (whole)
        QCOMPARE(listing(a()), before);
}

// The same on one FAT drive, where a move is a rename: two folders' files
// moved into a third.
void TestTransferFilesystems::foldedNameOfARenameKeepsItsSource()
{
    if (!mountFatImage(a()))
        QSKIP("could not mount a FAT image through fusefat on this machine");
    testing::writeFile(QString::fromStdString(a() + "/one/a.txt"), "small");
    testing::writeFile(QString::fromStdString(a() + "/two/A.TXT"), "CAPITAL");
    QVERIFY(::mkdir((a() + "/to").c_str(), 0755) == 0);

    // The sources are named one by one, so their order is fixed: a.txt goes first and takes the
    // name, and A.TXT finds it taken. That is why the checks below can name the winner, unlike in
    // the test before.
    QCOMPARE(runOperation(SandboxDriveTable(m_root), {.func = FO_MOVE,
                                                      .from = {"A:\\one\\a.txt", "A:\\two\\A.TXT"},
                                                      .to = {"A:\\to"},
                                                      .flags = kQuiet})
                 .result,
             ERROR_ALREADY_EXISTS);
    QCOMPARE(readAll(a() + "/to/a.txt"), QByteArray("small"));
    QCOMPARE(::access((a() + "/one/a.txt").c_str(), F_OK), -1);
    QCOMPARE(readAll(a() + "/two/A.TXT"), QByteArray("CAPITAL"));
}

void TestTransferFilesystems::copyIntoItselfThroughABindMount_data()
{
    QTest::addColumn<uint>("func");
    QTest::newRow("copy") << FO_COPY;
    QTest::newRow("move") << FO_MOVE;
}

// Drive B is a bind mount of a folder inside the folder copied: walking up
// from B's root never meets the source, but the folders the run made turn
// up in it.
void TestTransferFilesystems::copyIntoItselfThroughABindMount()
{
    QFETCH(uint, func);
    testing::writeFile(QString::fromStdString(a() + "/d/f"), "f");
    testing::writeFile(QString::fromStdString(a() + "/d/sub/g"), "g");
    const QStringList before = listing(a());
    QVERIFY(bind(a() + "/d/sub", b()));

    QCOMPARE(runOperation(SandboxDriveTable(m_root),
                          {.func = func, .from = {"A:\\d"}, .to = {"B:\\"}, .flags = kQuiet})
                 .result,
             ERROR_INVALID_PARAMETER);
    const QStringList after = listing(a());
    // Looks for each old entry instead of comparing whole lists, because the run may leave folders
    // of its own inside the source. Nothing old may go, even in a move.
    for (const QString &entry : before)
        QVERIFY2(after.contains(entry), qPrintable(entry));
    // The copy stopped where it met itself: one level of it inside the source.
    QCOMPARE(after.filter("d/sub/d/sub/d").size(), 0);
}

// Right after a move to a loop-mounted stick returns, the image under it
// holds the data: pulled then, the stick would have it.
void TestTransferFilesystems::movedDataIsOnTheDeviceBeforeTheSourceGoes()
{
    if (!mountExt4Image(b(), {}))
        QSKIP("could not mount an ext4 image on this machine");
    QByteArray marker;
    // Numbered lines make each stretch of the data unlike the others, so a match in the image
    // cannot come from a different part of the file.
    for (int i = 0; marker.size() < 256 * 1024; ++i)
        marker += "brelvox durable marker " + QByteArray::number(i) + '\n';
    testing::writeFile(QString::fromStdString(a() + "/precious"), marker);

    QCOMPARE(
        runOperation(SandboxDriveTable(m_root),
                     {.func = FO_MOVE, .from = {"A:\\precious"}, .to = {"B:\\"}, .flags = kQuiet})
            .result,
        0);
    QCOMPARE(::access((a() + "/precious").c_str(), F_OK), -1);
    // The first mount of a test has number 0. The image is read while still mounted and without a
    // sync here, since unmounting would itself write out the data and hide a move that had not.
    const QByteArray image = readAll(m_root + "/ext4-0.img");
    // Only the head and the tail are searched for; finding the whole marker would need the file to
    // lie in one unbroken run of blocks.
    QVERIFY(image.contains(marker.left(4096)));
    QVERIFY(image.contains(marker.right(4096)));
}

QTEST_MAIN(TestTransferFilesystems)
#include "tst_transfer_filesystems.moc"
