// SPDX-License-Identifier: GPL-3.0-or-later
// What runFiles keeps around every run: the mounts made first, the work, a
// sync of each drive it touched, the mounts undone last, whatever the end;
// and a delete that lists its matches once. The mounts and the sync are the
// test's own, each telling a log when it happens; the drives are a sandbox.
// The C library's getdents64 is stood in for, to count the readings of
// drive A's root, so this is a program of its own.

#include "platform/base/run_progress.h"
#include "platform/fileops/delete_engine.h"
#include "platform/fileops/folder_access.h"
#include "platform/runs/file_run.h"
#include "platform/runs/run_face.h"

#include "tests/support/privilege.h"
#include "tests/support/run_hold.h"
#include "tests/support/scratch_drives.h"
#include "tests/support/tree.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// The folder whose readings are counted, by its device and inode; how many
// readings of it began at its first entry.
std::atomic<dev_t> countedDevice{0};
std::atomic<ino_t> countedInode{0};
std::atomic<int> readingsBegun{0};
// The next reading of it that begins at its first entry breaks off at once.
std::atomic<bool> breakNextReading{false};

} // namespace

extern "C" ssize_t getdents64(int fd, void *buffer, size_t length)
{
    using Getdents = ssize_t (*)(int, void *, size_t);
    static const auto real = reinterpret_cast<Getdents>(::dlsym(RTLD_NEXT, "getdents64"));
    struct stat st = {};
    if (countedInode != 0 && ::lseek(fd, 0, SEEK_CUR) == 0 && ::fstat(fd, &st) == 0 &&
        st.st_dev == countedDevice && st.st_ino == countedInode) {
        ++readingsBegun;
        if (breakNextReading.exchange(false)) {
            errno = EIO;
            return -1;
        }
    }
    return real(fd, buffer, length);
}

namespace {

// What happened around a run, in order; one "item" for items done in a row.
class EventLog
{
public:
    void add(const QString &event)
    {
        const std::lock_guard lock(m_mutex);
        if (event != "item" || m_events.isEmpty() || m_events.last() != "item")
            m_events << event;
    }
    QStringList events() const
    {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_events;
};

// Whether this process holds anything below `folder` open.
bool heldOpen(const std::filesystem::path &folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto &fd : fs::directory_iterator("/proc/self/fd", ec)) {
        const fs::path open = fs::read_symlink(fd.path(), ec);
        const auto [end, rest] =
            std::mismatch(folder.begin(), folder.end(), open.begin(), open.end());
        if (!ec && end == folder.end())
            return true;
    }
    return false;
}

// A mount the run asked for, which tells the log when the run lets it go,
// and whether the run still held the drive open then, which would keep a real
// unmount from happening.
class RecordedMount : public DriveMount
{
public:
    RecordedMount(EventLog &log, char letter, std::filesystem::path folder)
        : m_log(log), m_letter(letter), m_folder(std::filesystem::canonical(folder))
    {
    }
    ~RecordedMount() override
    {
        m_log.add(
            QStringLiteral("release %1%2").arg(m_letter).arg(heldOpen(m_folder) ? " (held)" : ""));
    }

private:
    EventLog &m_log;
    char m_letter;
    std::filesystem::path m_folder;
};

// Answers yes to every question; Cancel is pressed after item `cancelAt`.
class Face : public RunFace
{
public:
    void showProgress(RunProgress &run) override { progress = &run; }
    bool progressUp() const override { return true; }
    bool confirmDelete(std::uint64_t count) override
    {
        asked = count;
        return true;
    }
    Replace askReplace(std::string_view) override { return Replace::Yes; }
    bool askCreateFolder(const std::string &) override { return true; }

    std::atomic<RunProgress *> progress{nullptr};
    std::uint64_t asked = 0;
};

QStringList entriesOf(const std::filesystem::path &root)
{
    return testing::treeListing(QString::fromStdString(root.string()));
}

std::vector<std::string> names(const QStringList &list)
{
    std::vector<std::string> out;
    for (const QString &name : list)
        out.push_back(name.toStdString());
    return out;
}

} // namespace

Q_DECLARE_METATYPE(RunAction)
Q_DECLARE_METATYPE(FileFault)

class TestRunFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void syncedBeforeTheMountsGoWhateverTheEnd_data();
    void syncedBeforeTheMountsGoWhateverTheEnd();
    void aDeleteListsItsMatchesOnce_data();
    void aDeleteListsItsMatchesOnce();
    void aBrokenQuestionListingIsNotTheCount();
    void freedIsMeasuredAfterTheSync();

private:
    bool m_canMount = false;
    std::unique_ptr<testing::ScratchDrives> m_scratch;
};

void TestRunFrame::initTestCase()
{
    m_canMount = testing::enterPrivateMountNamespace();
}

void TestRunFrame::init()
{
    m_scratch = std::make_unique<testing::ScratchDrives>();
    QVERIFY(m_scratch->valid());
}

void TestRunFrame::cleanup()
{
    countedInode = 0;
    breakNextReading = false;
    m_scratch.reset();
}

void TestRunFrame::syncedBeforeTheMountsGoWhateverTheEnd_data()
{
    QTest::addColumn<RunAction>("action");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("cancelAt"); // 0: never
    QTest::addColumn<int>("syncError");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<FileFault>("result");

    const QStringList clean{"mount A", "item", "sync", "release A"};
    const QStringList all{"A:\\*.*"};
    const QStringList allAndGone{"A:\\*.*", "A:\\GONE.TXT"};
    QTest::newRow("a clean") << RunAction::Delete << all << "" << 0 << 0 << clean
                             << FileFault::None;
    QTest::newRow("a clean that fails for one of its names")
        << RunAction::Delete << allAndGone << "" << 0 << 0 << clean << FileFault::NotFound;
    QTest::newRow("a cancelled clean")
        << RunAction::Delete << all << "" << 1 << 0 << clean << FileFault::Cancelled;
    QTest::newRow("a clean whose sync fails")
        << RunAction::Delete << all << "" << 0 << EIO << clean << FileFault::System;
    QTest::newRow("a failed clean whose sync fails too")
        << RunAction::Delete << allAndGone << "" << 0 << EIO << clean << FileFault::NotFound;

    const QStringList copy{"mount A", "mount B", "item", "sync", "release A", "release B"};
    QTest::newRow("a copy") << RunAction::Copy << QStringList{"A:\\DIARY.TXT"} << "B:\\" << 0 << 0
                            << copy << FileFault::None;
    QTest::newRow("a copy of a name that is not there")
        << RunAction::Copy << QStringList{"A:\\GONE.TXT"} << "B:\\" << 0 << 0
        << QStringList{"mount A", "mount B", "sync", "release A", "release B"}
        << FileFault::NotFound;
    // Both drives of a move are written to; here they share one filesystem,
    // which is synced once.
    QTest::newRow("a cancelled move")
        << RunAction::Move << all << "B:\\" << 1 << 0 << copy << FileFault::Cancelled;
}

// However the work ends, each drive it wrote to is synced once, and only then
// are the mounts it made undone; a failing sync is the result only where the
// work itself did not fail.
void TestRunFrame::syncedBeforeTheMountsGoWhateverTheEnd()
{
    QFETCH(RunAction, action);
    QFETCH(QStringList, sources);
    QFETCH(QString, target);
    QFETCH(int, cancelAt);
    QFETCH(int, syncError);
    QFETCH(QStringList, events);
    QFETCH(FileFault, result);
    testing::writeFile(QString::fromStdString((m_scratch->a() / "DIARY.TXT").string()), "dear");
    testing::writeFile(QString::fromStdString((m_scratch->a() / "PHOTOS/BEACH.JPG").string()),
                       "sand");

    EventLog log;
    Face face;
    testing::StepHook pacing([&](std::uint64_t done, std::string_view) {
        log.add(QStringLiteral("item"));
        if (done == std::uint64_t(cancelAt))
            face.progress.load()->cancel();
    });
    RunRequest request;
    request.action = action;
    request.sources = names(sources);
    if (!target.isEmpty())
        request.targets = {target.toStdString()};
    request.confirm = false;
    const auto mount = [&](char letter, std::string &) -> std::unique_ptr<DriveMount> {
        log.add(QStringLiteral("mount %1").arg(letter));
        return std::make_unique<RecordedMount>(log, letter,
                                               m_scratch->root() / std::string{letter});
    };
    const auto sync = [&](int) {
        log.add(QStringLiteral("sync"));
        return syncError;
    };
    const RunOutcome outcome = runFiles(request, m_scratch->drives(), pacing, face, mount, sync);

    QCOMPARE(log.events(), events);
    QCOMPARE(outcome.result.fault, result);
    QCOMPARE(outcome.cancelled, cancelAt != 0);
    if (result == FileFault::System) {
        QCOMPARE(outcome.result.step, FileStep::Flush);
        QCOMPARE(outcome.result.where, std::string("A:"));
    }
    // A failing sync is in the details whatever the result.
    const bool syncTold = std::any_of(outcome.failures.begin(), outcome.failures.end(),
                                      [](const FileError &e) { return e.step == FileStep::Flush; });
    QCOMPARE(syncTold, syncError != 0);
}

void TestRunFrame::aDeleteListsItsMatchesOnce_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("asked first: the question's listing") << true;
    QTest::newRow("not asked: a listing after Cancel") << false;
}

// A delete reads the root's matches once of its own, beside the walk's
// readings: for the question where it asks one, and counts what Cancel left
// from that listing; where it asked none, from a listing made then. The walk
// alone, stopped at the same item of the same tree, gives its own readings.
void TestRunFrame::aDeleteListsItsMatchesOnce()
{
    QFETCH(bool, confirm);
    // Three folders of two files: nine entries, three matches.
    const auto makeTree = [&] {
        for (const char *folder : {"ONE", "TWO", "THREE"})
            for (const char *file : {"a", "b"})
                testing::writeFile(
                    QString::fromStdString((m_scratch->a() / folder / file).string()), "x");
        return entriesOf(m_scratch->a()).size() == 9;
    };
    const auto countReadings = [&](const std::function<void()> &run) {
        struct stat st = {};
        if (::stat(m_scratch->a().c_str(), &st) != 0)
            return -1;
        countedDevice = st.st_dev;
        readingsBegun = 0;
        countedInode = st.st_ino;
        run();
        countedInode = 0;
        return readingsBegun.load();
    };
    Face face;
    testing::StepHook pacing([&](std::uint64_t done, std::string_view) {
        if (done == 1)
            face.progress.load()->cancel();
    });

    QVERIFY(makeTree());
    const UniqueFd root = m_scratch->drives().openRoot('A');
    const auto identity = root ? identityOf(root.get()) : std::nullopt;
    QVERIFY(identity);
    RunProgress walkRun(pacing);
    face.progress = &walkRun;
    const int walkReadings = countReadings([&] {
        DeleteEngine engine(*identity, false, nullptr, &walkRun, "A:");
        QCOMPARE(engine.removeMatching(root.get(), [](const char *) { return true; }, {}).fault,
                 FileFault::Cancelled);
    });
    QVERIFY(walkReadings > 0);

    QVERIFY(makeTree());
    RunRequest request;
    request.action = RunAction::Delete;
    request.sources = {"A:\\*.*"};
    request.confirm = confirm;
    RunOutcome outcome;
    const int readings =
        countReadings([&] { outcome = runFiles(request, m_scratch->drives(), pacing, face); });

    QCOMPARE(outcome.result.fault, FileFault::Cancelled);
    QCOMPARE(face.asked, confirm ? 3u : 0u);
    QCOMPARE(entriesOf(m_scratch->a()).size(), 8);
    QCOMPARE(outcome.leftByCancel, std::optional<std::uint64_t>(8));
    QCOMPARE(readings, walkReadings + 1);
}

// The question's listing broke off after reading nothing: what Cancel left is
// counted from a listing made then, not from the half the question saw.
void TestRunFrame::aBrokenQuestionListingIsNotTheCount()
{
    for (const char *folder : {"ONE", "TWO", "THREE"})
        for (const char *file : {"a", "b"})
            testing::writeFile(QString::fromStdString((m_scratch->a() / folder / file).string()),
                               "x");
    struct stat st = {};
    QCOMPARE(::stat(m_scratch->a().c_str(), &st), 0);
    countedDevice = st.st_dev;
    countedInode = st.st_ino;
    breakNextReading = true;
    Face face;
    testing::StepHook pacing([&](std::uint64_t done, std::string_view) {
        if (done == 1)
            face.progress.load()->cancel();
    });
    RunRequest request;
    request.action = RunAction::Delete;
    request.sources = {"A:\\*.*"};
    request.confirm = true;
    const RunOutcome outcome = runFiles(request, m_scratch->drives(), pacing, face);

    QVERIFY(!breakNextReading);
    QCOMPARE(outcome.result.fault, FileFault::Cancelled);
    QCOMPARE(entriesOf(m_scratch->a()).size(), 8);
    QCOMPARE(outcome.leftByCancel, std::optional<std::uint64_t>(8));
}

// What a Clean freed is measured once its work is on the device: a
// filesystem may free the blocks of what went only then.
void TestRunFrame::freedIsMeasuredAfterTheSync()
{
    if (!m_canMount)
        QSKIP("this machine gives no private mount namespace");
    const testing::ScopedMount drive({}, m_scratch->a(), "8m");
    if (!drive.ok())
        QSKIP("this machine refuses a tmpfs mount");
    constexpr std::size_t kSize = 2 << 20;
    const std::string big = (m_scratch->a() / "BIG.BIN").string();
    testing::writeFile(QString::fromStdString(big), QByteArray(kSize, 'x'));
    // Held open, the file's blocks stay taken until the sync lets it go.
    UniqueFd held(::open(big.c_str(), O_RDONLY | O_CLOEXEC));
    QVERIFY(held);
    const SandboxDriveTable drives(m_scratch->root().string());
    Face face;
    RunPacing pacing;
    RunRequest request;
    request.action = RunAction::Delete;
    request.sources = {"A:\\*.*"};
    request.confirm = false;
    const auto sync = [&](int) {
        held.reset();
        return 0;
    };
    const RunOutcome outcome = runFiles(request, drives, pacing, face, {}, sync);

    QCOMPARE(outcome.result.fault, FileFault::None);
    QVERIFY(!held);
    QVERIFY(outcome.deleted.count("A:"));
    const auto freed = outcome.deleted.at("A:").bytesFreed;
    QVERIFY(freed);
    QVERIFY2(*freed >= kSize, std::to_string(*freed).c_str());
}

QTEST_GUILESS_MAIN(TestRunFrame)
#include "tst_run_frame.moc"
