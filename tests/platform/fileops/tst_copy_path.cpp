// SPDX-License-Identifier: GPL-3.0-or-later
// The folders a copy is in: a pair that other threads were handed stays open
// under its own descriptor numbers however deep the copy goes below it and
// whatever it closes to spare descriptors; a number closed and given again
// would lead those threads into another folder.
#include "platform/fileops/copy_path.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace platform;

namespace {

constexpr int kDepth = 42;

struct Opened
{
    UniqueFd fd;
    DirIdentity id{};
};

// Makes folder `name` in dirFd and opens it.
Opened made(int dirFd, const std::string &name)
{
    Opened folder;
    if (::mkdirat(dirFd, name.c_str(), 0755) != 0)
        return folder;
    folder.fd = UniqueFd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (const auto id = folder.fd ? identityOf(folder.fd.get()) : std::nullopt)
        folder.id = *id;
    return folder;
}

ino_t inodeOf(int fd)
{
    struct stat st = {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

} // namespace

class TestCopyPath : public QObject
{
    Q_OBJECT

private slots:
    void pinnedPairOutlivesTheWalkBelowIt_data();
    void pinnedPairOutlivesTheWalkBelowIt();
};

void TestCopyPath::pinnedPairOutlivesTheWalkBelowIt_data()
{
    QTest::addColumn<bool>("shed");
    QTest::newRow("the pattern closes what lies above the deepest") << false;
    QTest::newRow("out of descriptors, everything spare closed") << true;
}

void TestCopyPath::pinnedPairOutlivesTheWalkBelowIt()
{
    QFETCH(bool, shed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string root = dir.path().toStdString();
    QVERIFY(::mkdir((root + "/src").c_str(), 0755) == 0);
    QVERIFY(::mkdir((root + "/dst").c_str(), 0755) == 0);
    const UniqueFd source(::open((root + "/src").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd target(::open((root + "/dst").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(source && target);

    walk::StreamBudget streams(0); // the base pattern alone
    CopyPath path(source.get(), target.get(), streams);
    std::pair<int, int> pinnedFds;
    std::pair<ino_t, ino_t> pinnedInodes;
    for (int level = 0; level < kDepth; ++level) {
        QCOMPARE(path.reach(), 0);
        const std::string name = "d" + std::to_string(level);
        Opened from = made(path.sourceFd(), name);
        Opened to = made(path.targetFd(), name);
        QVERIFY(from.fd && to.fd);
        path.push(name, from.id, std::move(from.fd), name, to.id, std::move(to.fd));
        if (level == 1) {
            path.pin();
            pinnedFds = {path.sourceFd(), path.targetFd()};
            pinnedInodes = {inodeOf(pinnedFds.first), inodeOf(pinnedFds.second)};
        }
    }
    if (shed)
        while (path.shed()) {
        }
    // Folders opened now take the lowest free numbers: a closed pinned pair's among them.
    std::vector<UniqueFd> others;
    for (int i = 0; i < 2 * kDepth; ++i)
        others.emplace_back(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    QVERIFY(pinnedInodes.first != 0 && pinnedInodes.second != 0);
    QCOMPARE(inodeOf(pinnedFds.first), pinnedInodes.first);
    QCOMPARE(inodeOf(pinnedFds.second), pinnedInodes.second);
}

QTEST_GUILESS_MAIN(TestCopyPath)
#include "tst_copy_path.moc"
