// SPDX-License-Identifier: GPL-3.0-or-later
// A label write and a mount that wait (a stalled device, udisks2 taking its
// time, a password prompt) wait on a worker: the caller keeps its blocking
// shape, and the UI thread's timers go on meanwhile.

#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/real_service.h"

#include "tests/support/file_operation_run.h"
#include "tests/support/run_hold.h"
#include "tests/support/scratch_drives.h"
#include "tests/support/test_text.h"
#include "tests/support/tree.h"

#include <QTest>
#include <QThread>
#include <QTimer>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// The scratch drives, with each label write and mount held until the test
// lets it go; what happened is noted with the thread it happened on.
class HeldDrives : public SandboxDriveTable
{
public:
    HeldDrives(const fs::path &dir, testing::CallHold &hold)
        : SandboxDriveTable(dir.string()), m_dir(dir), m_hold(hold)
    {
    }

    bool setLabel(char letter, const std::string &label) override
    {
        note("label");
        m_hold.hold();
        return SandboxDriveTable::setLabel(letter, label);
    }

    std::unique_ptr<DriveMount> mountForUse(char letter, std::string &refusal) override
    {
        refusal.clear();
        note(std::string("mount ") + letter);
        m_hold.hold();
        return std::make_unique<Mount>(*this, m_dir / std::string(1, letter));
    }

    struct Noted
    {
        std::string what;
        bool onUiThread;
    };
    std::vector<Noted> noted() const
    {
        const std::lock_guard lock(m_mutex);
        return m_noted;
    }

private:
    class Mount : public DriveMount
    {
    public:
        Mount(HeldDrives &drives, fs::path root) : m_drives(drives), m_root(std::move(root)) {}
        // Undone after the run: by then the drive has been emptied.
        ~Mount() override
        {
            m_drives.note("unmount, " +
                          std::to_string(std::distance(fs::directory_iterator(m_root), {})) +
                          " entries left");
        }

    private:
        HeldDrives &m_drives;
        fs::path m_root;
    };

    void note(std::string what)
    {
        const bool ui = QThread::currentThread() == QCoreApplication::instance()->thread();
        const std::lock_guard lock(m_mutex);
        m_noted.push_back({std::move(what), ui});
    }

    fs::path m_dir;
    testing::CallHold &m_hold;
    mutable std::mutex m_mutex;
    std::vector<Noted> m_noted;
};

} // namespace

class TestWaitsOffUiThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labelWriteWaitsOnAWorker();
    void mountWaitsOnTheRunsWorker();

private:
    // How often a UI-thread timer fired while `call` was held. The hold is
    // let go only after three of them: a UI thread that waited in the call
    // itself sees none, and the hold gives up after a minute.
    int ticksWhileHeld(const std::function<void()> &call);

    testing::CallHold m_hold;
};

int TestWaitsOffUiThread::ticksWhileHeld(const std::function<void()> &call)
{
    int ticks = -1;
    QTimer tick;
    tick.setInterval(1);
    connect(&tick, &QTimer::timeout, [&] {
        if (ticks >= 0 || m_hold.held())
            ++ticks;
        if (ticks >= 3)
            m_hold.release();
    });
    tick.start();
    call();
    return ticks;
}

void TestWaitsOffUiThread::labelWriteWaitsOnAWorker()
{
    testing::ScratchDrives scratch;
    QVERIFY(scratch.valid());
    testing::writeFile(QString::fromStdString((scratch.root() / "A.label").string()), "HOMEWORK\n");
    RealService service(std::make_unique<HeldDrives>(scratch.root(), m_hold));
    const auto &drives = static_cast<const HeldDrives &>(service.Drives());

    BOOL done = FALSE;
    QVERIFY(ticksWhileHeld([&] { done = service.SetVolumeLabelA("A:\\", ""); }) >= 3);
    QCOMPARE(done, TRUE);
    QVERIFY(!fs::exists(scratch.root() / "A.label"));
    const auto noted = drives.noted();
    QCOMPARE(noted.size(), std::size_t(1));
    QCOMPARE(qs(noted[0].what), QStringLiteral("label"));
    QVERIFY(!noted[0].onUiThread);
}

void TestWaitsOffUiThread::mountWaitsOnTheRunsWorker()
{
    testing::ScratchDrives scratch;
    QVERIFY(scratch.valid());
    testing::writeFile(QString::fromStdString((scratch.a() / "DIARY.TXT").string()), "Dear diary");
    testing::writeFile(QString::fromStdString((scratch.a() / "GAMES/SLOT1.SAV").string()), "3");
    RealService service(std::make_unique<HeldDrives>(scratch.root(), m_hold));
    const auto &drives = static_cast<const HeldDrives &>(service.Drives());

    int result = -1;
    QVERIFY(ticksWhileHeld([&] {
                result = testing::runOperation(service, {.from = {"A:\\*.*"}}).result;
            }) >= 3);
    QCOMPARE(result, 0);
    QVERIFY(fs::is_empty(scratch.a()));
    QCOMPARE(qs(service.LastFileOperationErrors()), QString());
    // Mounted before the delete and undone after it, both on the run's worker.
    const auto noted = drives.noted();
    QCOMPARE(noted.size(), std::size_t(2));
    QCOMPARE(qs(noted[0].what), QStringLiteral("mount A"));
    QCOMPARE(qs(noted[1].what), QStringLiteral("unmount, 0 entries left"));
    QVERIFY(!noted[0].onUiThread);
    QVERIFY(!noted[1].onUiThread);
}

QTEST_MAIN(TestWaitsOffUiThread)
#include "tst_waits_off_ui_thread.moc"
