// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/folder_listing.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// Long names, so that the folder's records take several reads of the listing's buffer.
std::string nameOf(int i)
{
    return "entry-" + std::to_string(i) + std::string(48, 'x');
}

} // namespace

class TestFolderListing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void everyEntryOnceOverSeveralReads();
    void removedWhileListed_data();
    void removedWhileListed();
    void failedReadSaysWhy_data();
    void failedReadSaysWhy();

private:
    // Makes `count` entries in the folder, every tenth a folder.
    void make(int count);
    int folderFd() const { return m_folder.get(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    UniqueFd m_folder;
};

void TestFolderListing::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder.reset(
        ::open(m_dir->path().toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(m_folder);
}

void TestFolderListing::make(int count)
{
    for (int i = 0; i < count; ++i) {
        const std::string name = nameOf(i);
        if (i % 10 == 0) {
            QCOMPARE(::mkdirat(folderFd(), name.c_str(), 0755), 0);
            continue;
        }
        const UniqueFd file(
            ::openat(folderFd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        QVERIFY(file);
    }
}

// Each entry once with its type and inode number, "." and ".." left out, and
// all of it again after a rewind.
void TestFolderListing::everyEntryOnceOverSeveralReads()
{
    constexpr int kCount = 2000; // about 150 KiB of records
    make(kCount);
    FolderListing listing = FolderListing::open(folderFd(), ".");
    QVERIFY(listing);
    for (int reading = 0; reading < 2; ++reading) {
        std::map<std::string, int> seen;
        while (const auto e = listing.next()) {
            const std::string name = e->name;
            ++seen[name];
            struct stat st = {};
            QVERIFY2(::fstatat(folderFd(), e->name, &st, AT_SYMLINK_NOFOLLOW) == 0, e->name);
            QCOMPARE(e->inode, st.st_ino);
            if (e->type != DT_UNKNOWN)
                QCOMPARE(int(e->type), S_ISDIR(st.st_mode) ? int(DT_DIR) : int(DT_REG));
        }
        QCOMPARE(listing.error(), 0);
        QCOMPARE(seen.size(), std::size_t(kCount));
        for (int i = 0; i < kCount; ++i)
            QCOMPARE(seen[nameOf(i)], 1);
        QVERIFY(listing.rewind());
    }
}

void TestFolderListing::removedWhileListed_data()
{
    QTest::addColumn<bool>("ahead"); // those not yet listed; else each as it is listed
    QTest::newRow("each entry as it is listed") << false;
    QTest::newRow("entries not yet listed") << true;
}

// What goes while the folder is read is given at most once; everything that
// stays is given once.
void TestFolderListing::removedWhileListed()
{
    QFETCH(bool, ahead);
    constexpr int kCount = 2000;
    make(kCount);
    FolderListing listing(UniqueFd(::openat(folderFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    std::map<std::string, int> seen;
    std::map<std::string, bool> removed;
    const auto remove = [&](const std::string &name) {
        if (::unlinkat(folderFd(), name.c_str(), 0) == 0 ||
            ::unlinkat(folderFd(), name.c_str(), AT_REMOVEDIR) == 0)
            removed[name] = true;
    };
    while (const auto e = listing.next()) {
        const std::string name = e->name;
        ++seen[name];
        if (!ahead) {
            remove(name);
        } else if (seen.size() == 1) {
            for (int i = 0; i < kCount; i += 2)
                if (nameOf(i) != name)
                    remove(nameOf(i));
        }
    }
    QCOMPARE(listing.error(), 0);
    QCOMPARE(removed.size(), std::size_t(ahead ? kCount / 2 : kCount));
    for (int i = 0; i < kCount; ++i) {
        const std::string name = nameOf(i);
        QVERIFY2(seen[name] == 1 || (removed[name] && seen[name] == 0), name.c_str());
    }
}

void TestFolderListing::failedReadSaysWhy_data()
{
    QTest::addColumn<bool>("removedFolder"); // a folder removed while open; else a file
    QTest::addColumn<int>("error");
    QTest::newRow("a descriptor of a file") << false << ENOTDIR;
    QTest::newRow("a folder removed while open: its end") << true << 0;
}

// A read that fails says why; a removed folder's listing ends, as it holds nothing.
void TestFolderListing::failedReadSaysWhy()
{
    QFETCH(bool, removedFolder);
    QFETCH(int, error);
    UniqueFd fd;
    if (removedFolder) {
        QCOMPARE(::mkdirat(folderFd(), "gone", 0755), 0);
        fd.reset(::openat(folderFd(), "gone", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QCOMPARE(::unlinkat(folderFd(), "gone", AT_REMOVEDIR), 0);
    } else {
        fd.reset(::openat(folderFd(), "file", O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    QVERIFY(fd);
    FolderListing listing(std::move(fd));
    QVERIFY(!listing.next());
    QCOMPARE(listing.error(), error);
    if (!removedFolder) {
        const FolderListing opened = FolderListing::open(folderFd(), "file");
        QVERIFY(!opened);
        QCOMPARE(opened.error(), ENOTDIR);
    }
}

QTEST_GUILESS_MAIN(TestFolderListing)
#include "tst_folder_listing.moc"
