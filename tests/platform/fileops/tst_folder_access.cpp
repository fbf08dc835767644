// SPDX-License-Identifier: GPL-3.0-or-later
// How every engine and run reaches a folder of a drive: opened only while it
// is the folder seen, never through a link, and nothing of another
// filesystem or another mount taken for the drive's.
#include "platform/fileops/folder_access.h"

#include "tests/support/privilege.h"
#include "tests/support/scratch_drives.h"
#include "tests/support/tree.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;

Q_DECLARE_METATYPE(platform::FileFault)

class TestFolderAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openIdentified_data();
    void openIdentified();
    void onTheWay_data();
    void onTheWay();

private:
    fs::path drive() const { return m_dir->path().toStdString() + "/drive"; }
    bool mount(const fs::path &source, const fs::path &at, const char *tmpfsSize = nullptr);
    static UniqueFd openPath(const fs::path &path);

    bool m_canMount = false;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<testing::ScopedMount>> m_mounts;
};

void TestFolderAccess::initTestCase()
{
    m_canMount = testing::enterPrivateMountNamespace();
}

// The drive is a filesystem of its own, as a real one is: its root is a mount's root.
void TestFolderAccess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    fs::create_directories(drive());
    if (m_canMount)
        QVERIFY(mount({}, drive(), "4m"));
}

void TestFolderAccess::cleanup()
{
    while (!m_mounts.empty())
        m_mounts.pop_back();
    m_dir.reset();
}

bool TestFolderAccess::mount(const fs::path &source, const fs::path &at, const char *tmpfsSize)
{
    m_mounts.push_back(std::make_unique<testing::ScopedMount>(source, at, tmpfsSize));
    return m_mounts.back()->ok();
}

UniqueFd TestFolderAccess::openPath(const fs::path &path)
{
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

void TestFolderAccess::openIdentified_data()
{
    QTest::addColumn<QString>("change"); // between the look and the open
    QTest::addColumn<int>("error");      // 0: opened
    QTest::addColumn<bool>("mounts");
    QTest::newRow("none") << "none" << 0 << false;
    QTest::newRow("gone") << "gone" << ENOENT << false;
    QTest::newRow("another folder in its place") << "folder" << kSwapped << false;
    QTest::newRow("a file in its place") << "file" << kSwapped << false;
    // The very folder seen, behind a link: only the open's refusal of links tells.
    QTest::newRow("a link to it in its place") << "link" << kSwapped << false;
    QTest::newRow("another filesystem mounted over it") << "tmpfs" << kSwapped << true;
    // Same device, same inode: only the mount tells.
    QTest::newRow("itself bound over it") << "bound" << kSwapped << true;
}

// A folder looked at, then changed before it is opened: opened only as it was seen.
void TestFolderAccess::openIdentified()
{
    QFETCH(QString, change);
    QFETCH(int, error);
    QFETCH(bool, mounts);
    if (mounts && !m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    const fs::path seenPath = drive() / "seen";
    testing::writeFile(QString::fromStdString(seenPath / "inside"), "inside");
    const UniqueFd root = openPath(drive());
    QVERIFY(root);
    struct statx st = {};
    QCOMPARE(look(root.get(), "seen", st), 0);
    const DirIdentity seen = identityFrom(st);

    const fs::path aside = drive() / "aside";
    if (change == "gone") {
        fs::remove_all(seenPath);
    } else if (change == "folder" || change == "file" || change == "link") {
        fs::rename(seenPath, aside);
        if (change == "folder")
            fs::create_directory(seenPath);
        else if (change == "file")
            testing::writeFile(QString::fromStdString(seenPath), "file");
        else
            fs::create_directory_symlink("aside", seenPath);
    } else if (change == "tmpfs") {
        QVERIFY(mount({}, seenPath, "1m"));
    } else if (change == "bound") {
        QVERIFY(mount(seenPath, seenPath));
    }

    int openError = 0;
    struct statx opened = {};
    const UniqueFd fd = platform::openIdentified(root.get(), "seen", seen, openError, &opened);
    QCOMPARE(fd.valid(), error == 0);
    if (error != 0) {
        QCOMPARE(openError, error);
        return;
    }
    QVERIFY(sameDirectory(identityFrom(opened), seen));
    QCOMPARE(::faccessat(fd.get(), "inside", F_OK, 0), 0);
}

void TestFolderAccess::onTheWay_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("at");   // the folder it is opened from, below the drive's root
    QTest::addColumn<bool>("mountTold");  // whether the kernel tells the drive's mount
    QTest::addColumn<FileFault>("fault"); // of the open; None: opened
    QTest::addColumn<bool>("outside");    // outsideDrive() of what stands there

    const auto row = [](const char *what, const char *kind, const char *at, FileFault fault,
                        bool outside, bool alsoUntold) {
        QTest::addRow("%s", what) << kind << QByteArray(at) << true << fault << outside;
        // The drive's mount not told, as where statx answers without it: the
        // device and the mount-root attribute still tell another filesystem
        // (a kernel that gives neither cannot tell a bind of the drive's own
        // folder, and is not one this program runs on).
        if (alsoUntold)
            QTest::addRow("%s, mount not told", what)
                << kind << QByteArray(at) << false << fault << outside;
    };
    row("a folder", "folder", "", FileFault::None, false, false);
    row("nothing there", "missing", "", FileFault::PathNotFound, false, false);
    row("a file", "file", "", FileFault::PathNotFound, false, false);
    row("a link to a folder", "link", "", FileFault::Link, false, false);
    row("the drive's root bound inside it", "root", "", FileFault::DriveRoot, true, true);
    row("another filesystem mounted inside", "tmpfs", "", FileFault::OtherMount, true, true);
    row("a folder of another filesystem mounted inside", "tmpfs", "mnt", FileFault::OtherMount,
        true, true);
    row("a folder of the drive bound inside", "bound", "", FileFault::OtherMount, true, true);
    row("a folder inside one bound", "bound", "mnt", FileFault::OtherMount, true, false);
    row("a file of the drive bound over a file", "boundFile", "", FileFault::PathNotFound, true,
        true);
}

// Entry "mnt" of a folder on the way to a run's names: opened only when it is
// a folder of the drive itself; and whether the rule of the copies takes it
// for another filesystem.
void TestFolderAccess::onTheWay()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, at);
    QFETCH(bool, mountTold);
    QFETCH(FileFault, fault);
    QFETCH(bool, outside);
    const bool mounts = kind == "root" || kind == "tmpfs" || kind.startsWith("bound");
    if (mounts && !m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    const fs::path mnt = drive() / "mnt";
    const fs::path elsewhere = drive() / "elsewhere";
    testing::writeFile(QString::fromStdString(elsewhere / "mnt" / "inside"), "inside");
    if (kind == "file" || kind == "boundFile")
        testing::writeFile(QString::fromStdString(mnt), "file");
    else if (kind == "link")
        fs::create_directory_symlink("elsewhere", mnt);
    else if (kind != "missing")
        fs::create_directory(mnt);
    if (kind == "root")
        QVERIFY(mount(drive(), mnt));
    else if (kind == "tmpfs")
        QVERIFY(mount({}, mnt, "1m"));
    else if (kind == "bound")
        QVERIFY(mount(elsewhere, mnt));
    else if (kind == "boundFile")
        QVERIFY(mount(elsewhere / "mnt" / "inside", mnt));
    if (!at.isEmpty())
        fs::create_directory(drive() / at.toStdString() / "mnt");

    const UniqueFd root = openPath(drive());
    QVERIFY(root);
    auto rootId = identityOf(root.get());
    QVERIFY(rootId);
    if (!mountTold)
        rootId->hasMount = false;
    const UniqueFd from = openPath(drive() / at.toStdString());
    QVERIFY(from);

    FileError error;
    const UniqueFd fd = openFolderOnWay(from.get(), "mnt", *rootId, error);
    QCOMPARE(error.fault, fault);
    QCOMPARE(fd.valid(), fault == FileFault::None);

    struct statx st = {};
    if (kind == "missing")
        return;
    QCOMPARE(look(from.get(), "mnt", st), 0);
    QCOMPARE(outsideDrive(st, *rootId), outside);
}

QTEST_MAIN(TestFolderAccess)
#include "tst_folder_access.moc"
