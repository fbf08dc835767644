// SPDX-License-Identifier: GPL-3.0-or-later
#include "build_settings.h"
#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/desktop_notifications.h"
#include "platform/shell/real_service.h"
#include "tests/support/clean_run.h"
#include "tests/support/file_operation_run.h"
#include "tests/support/notifications_stand_in.h"
#include "tests/support/pending_events.h"
#include "tests/support/privilege.h"
#include "tests/support/run_hold.h"
#include "tests/support/scratch_drives.h"
#include "tests/support/tree.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace platform;

// Where the drives of a sandbox are: in the test's folder, or on a tmpfs,
// whose free count gains exactly the pages a Clean deletes.
enum class Filesystems { Folder, OneForEach, OneForAll };
Q_DECLARE_METATYPE(Filesystems)

namespace {

// The folder of sandbox drives A:, B: and C:.
class Sandbox
{
public:
    explicit Sandbox(Filesystems filesystems = Filesystems::Folder)
    {
        const std::filesystem::path root = m_dir.path().toStdString();
        if (filesystems == Filesystems::OneForAll)
            m_mounts.push_back(std::make_unique<testing::ScopedMount>(root, root, "16m"));
        for (const char *letter : {"A", "B", "C"}) {
            const std::filesystem::path folder = root / letter;
            std::filesystem::create_directory(folder);
            if (filesystems == Filesystems::OneForEach)
                m_mounts.push_back(std::make_unique<testing::ScopedMount>(folder, folder, "16m"));
        }
    }
    bool ok() const
    {
        return m_dir.isValid() &&
               std::all_of(m_mounts.begin(), m_mounts.end(), [](const auto &m) { return m->ok(); });
    }
    QString path() const { return m_dir.path(); }
    QString drive(char letter) const { return m_dir.filePath(QString(QLatin1Char(letter))); }

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<testing::ScopedMount>> m_mounts;
};

// What a table was asked to eject, and on which thread.
struct Ejects
{
    std::mutex lock;
    std::vector<std::pair<char, std::thread::id>> asked;
    bool done = true;
    std::string refusal;
    testing::CallHold hold;
};

// The sandbox's drives, some of which it offers to eject as the host table
// offers a stick.
class EjectingTable : public SandboxDriveTable
{
public:
    EjectingTable(const QString &dir, QByteArray offered, Ejects &ejects)
        : SandboxDriveTable(dir.toStdString()), m_offered(std::move(offered)), m_ejects(ejects)
    {
    }
    bool offersEject(char letter) const override { return m_offered.contains(letter); }
    bool eject(char letter, std::string &refusal) override
    {
        {
            const std::lock_guard guard(m_ejects.lock);
            m_ejects.asked.emplace_back(letter, std::this_thread::get_id());
        }
        m_ejects.hold.hold();
        refusal = m_ejects.refusal;
        return m_ejects.done;
    }

private:
    QByteArray m_offered;
    Ejects &m_ejects;
};

// Hears the actions pressed on the client's own connection, as the client does.
class ActionListener : public QObject
{
    Q_OBJECT

public:
    int heard = 0;

public slots:
    void invoked(uint, const QString &) { ++heard; }
};

// Counts its ticks on the UI thread: a thread that waits stops it.
class Ticker
{
public:
    Ticker()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++ticks; });
        m_timer.start(5);
    }
    std::atomic<int> ticks = 0;

private:
    QTimer m_timer;
};

// Lets the replies a stand-in holds go from a thread of its own, one at a
// time, each once the UI thread has ticked a few times while it was held: a
// UI thread that waits for the reply cannot tick, and is seen.
class PatientRelease
{
public:
    PatientRelease(NotificationsStandIn &standIn, const Ticker &ticker, int replies)
        : m_thread([this, &standIn, &ticker, replies] {
              for (int i = 0; i < replies; ++i) {
                  // Given up before D-Bus gives up on a call that waits.
                  const auto within = [](std::chrono::seconds limit, auto done) {
                      const auto end = std::chrono::steady_clock::now() + limit;
                      while (!done() && std::chrono::steady_clock::now() < end)
                          std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      return done();
                  };
                  within(std::chrono::seconds(20), [&] { return standIn.holding(); });
                  const int at = ticker.ticks;
                  if (!within(std::chrono::seconds(20), [&] { return ticker.ticks >= at + 5; }))
                      m_uiWaited = true;
                  standIn.release(i + 1 < replies);
              }
              m_done = true;
          })
    {
    }
    ~PatientRelease() { m_thread.join(); }

    bool done() const { return m_done; }
    bool uiWaited() const { return m_uiWaited; }

private:
    std::atomic<bool> m_done = false;
    std::atomic<bool> m_uiWaited = false;
    std::thread m_thread;
};

const QString Body = QStringLiteral("body");
const QString Actions = QStringLiteral("actions");

} // namespace

// The desktop is told of a Clean that succeeded, by a stand-in for its
// notification service on a session bus of the test's own.
class TestCleanNotice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void successIsToldOnce_data();
    void successIsToldOnce();
    void failedOrCancelledIsNotTold_data();
    void failedOrCancelledIsNotTold();
    void nothingWaitsForTheDesktop_data();
    void nothingWaitsForTheDesktop();
    void ejectIsOfferedWhereTheTableOffersIt_data();
    void ejectIsOfferedWhereTheTableOffersIt();
    void ejectPressedIsToldAgain_data();
    void ejectPressedIsToldAgain();

private:
    // Plays the service from now on.
    bool serve(const QStringList &capabilities = {Body, Actions});

    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<NotificationsStandIn> m_standIn;
    int m_round = 0;
    bool m_mounts = false;
};

void TestCleanNotice::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY2(!m_bus->address().isEmpty(), "dbus-daemon did not start");
    // Before anything in the process uses the session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    m_mounts = testing::enterPrivateMountNamespace();
    // Digits grouped as a person reads them.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestCleanNotice::init()
{
    ++m_round;
}

void TestCleanNotice::cleanup()
{
    m_standIn.reset();
}

bool TestCleanNotice::serve(const QStringList &capabilities)
{
    m_standIn = std::make_unique<NotificationsStandIn>();
    m_standIn->capabilities = capabilities;
    return m_standIn->serve(*m_bus, QStringLiteral("notifications%1").arg(m_round));
}

void TestCleanNotice::successIsToldOnce_data()
{
    QTest::addColumn<Filesystems>("filesystems");
    QTest::newRow("each drive a filesystem of its own") << Filesystems::OneForEach;
    // The drives are cleaned one after the other, each one's gain its own.
    QTest::newRow("both drives on one filesystem") << Filesystems::OneForAll;
}

void TestCleanNotice::successIsToldOnce()
{
    QFETCH(Filesystems, filesystems);
    if (!m_mounts)
        QSKIP("needs root, to give the drives a tmpfs");
    const Sandbox sandbox(filesystems);
    QVERIFY(sandbox.ok());
    for (int i = 1; i <= 1233; ++i)
        testing::writeFile(sandbox.drive('A') + QStringLiteral("/DOCS/%1.TXT").arg(i),
                           QByteArray(4096, 'd'));
    testing::writeFile(sandbox.drive('B') + "/PHOTOS/BEACH.JPG", QByteArray(102400, 'p'));
    testing::writeFile(sandbox.drive('B') + "/PHOTOS/DUNES.JPG", QByteArray(102400, 'p'));
    QVERIFY(serve());
    RealService service(std::make_unique<SandboxDriveTable>(sandbox.path().toStdString()));

    QCOMPARE(testing::cleanDrives(service, "AB"), 0);
    QTRY_COMPARE(m_standIn->calls().size(), 1);
    const NotifyCall told = m_standIn->calls()[0];
    QCOMPARE(told.appName, "Brelvox");
    QCOMPARE(told.appIcon, settings::AppId);
    QCOMPARE(told.hints.value("desktop-entry").toString(), settings::AppId);
    QCOMPARE(told.summary, "Clean finished");
    // 1,233 files of a page each and their folder; two files of 25 pages and theirs.
    QCOMPARE(told.body, "A: is empty: 1,234 entries deleted, 5.1 MB freed\n"
                        "B: is empty: 3 entries deleted, 204.8 kB freed");
    // The service shows actions, but a folder is no drive to eject.
    QCOMPARE(told.actions, QStringList());
    QCOMPARE(told.replacesId, 0u);
    QCOMPARE(told.timeout, -1);

    // The next Clean is the next notice: the first was told once.
    QCOMPARE(testing::cleanDrives(service, "A"), 0);
    QTRY_COMPARE(m_standIn->calls().size(), 2);
    QCOMPARE(m_standIn->calls()[1].body, "A: is empty: nothing was on it");
}

void TestCleanNotice::failedOrCancelledIsNotTold_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<int>("result");

    QTest::newRow("a drive gone") << "gone" << int(ERROR_PATH_NOT_FOUND);
    QTest::newRow("cancelled") << "cancel" << int(ERROR_CANCELLED);
    QTest::newRow("no Clean: a folder deleted") << "folder" << 0;
    QTest::newRow("no Clean: files only") << "files only" << 0;
}

void TestCleanNotice::failedOrCancelledIsNotTold()
{
    QFETCH(QString, run);
    QFETCH(int, result);

    const Sandbox sandbox;
    QVERIFY(sandbox.ok());
    for (const char letter : {'A', 'B'}) {
        testing::writeFile(sandbox.drive(letter) + "/DIARY.TXT", "Dear diary");
        testing::writeFile(sandbox.drive(letter) + "/PHOTOS/BEACH.JPG", "beach");
    }
    QVERIFY(serve());
    auto hold = std::make_shared<testing::StepHold>();
    RealService service(std::make_unique<SandboxDriveTable>(sandbox.path().toStdString()), hold);
    QVERIFY(service.Drives().drive('B'));

    if (run == "gone") {
        QVERIFY(QDir(sandbox.drive('B')).removeRecursively());
        QCOMPARE(testing::cleanDrives(service, "AB"), result);
    } else if (run == "cancel") {
        hold->holdAt(1);
        const testing::CancelWhenHeld canceller(*hold);
        QCOMPARE(testing::cleanDrives(service, "AB", FOF_NOCONFIRMATION), result);
        QVERIFY(canceller.pressed());
    } else {
        QCOMPARE(
            testing::runOperation(
                service, {.from = {run == "folder" ? "A:\\PHOTOS" : "A:\\*.*", "B:\\*.*"},
                          .flags = static_cast<WORD>(FOF_NOCONFIRMATION | FOF_SILENT |
                                                     (run == "files only" ? FOF_FILESONLY : 0))})
                .result,
            result);
    }

    // Notices go in their order: a Clean that succeeds now is the first one told.
    QCOMPARE(testing::cleanDrives(service, "C"), 0);
    const QString cleaned = "C: is empty: nothing was on it";
    QTRY_VERIFY(!m_standIn->calls().isEmpty() && m_standIn->calls().back().body == cleaned);
    QCOMPARE(m_standIn->calls().size(), 1);
}

void TestCleanNotice::nothingWaitsForTheDesktop_data()
{
    QTest::addColumn<bool>("served");
    QTest::newRow("no service on the bus") << false;
    QTest::newRow("a service that holds its replies") << true;
}

void TestCleanNotice::nothingWaitsForTheDesktop()
{
    QFETCH(bool, served);

    const Sandbox sandbox;
    QVERIFY(sandbox.ok());
    testing::writeFile(sandbox.drive('A') + "/DIARY.TXT", "Dear diary");
    testing::writeFile(sandbox.drive('A') + "/HOMEWORK.TXT", "none");
    if (served) {
        QVERIFY(serve());
        m_standIn->hold();
    }
    auto hold = std::make_shared<testing::StepHold>();
    RealService service(std::make_unique<SandboxDriveTable>(sandbox.path().toStdString()), hold);
    const Ticker ticker;

    // During the run: held on its worker until the UI thread has ticked a few times.
    int ticksWhileHeld = 0;
    QTimer watch;
    int heldAt = -1;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!hold->held())
            return;
        if (heldAt < 0)
            heldAt = ticker.ticks;
        ticksWhileHeld = ticker.ticks - heldAt;
        if (ticksWhileHeld >= 3)
            hold->release();
    });
    watch.start(1);
    hold->holdAt(1);
    // Each reply of the desktop held until the UI thread has gone on without it.
    const auto release = served ? std::make_unique<PatientRelease>(*m_standIn, ticker, 2) : nullptr;
    QCOMPARE(testing::cleanDrives(service, "A"), 0);
    watch.stop();
    QVERIFY(ticksWhileHeld >= 3);

    // After it: the desktop's answer may never come, or come late.
    const int after = ticker.ticks;
    QTRY_VERIFY(ticker.ticks >= after + 5);
    for (const QWidget *window : QApplication::topLevelWidgets())
        QVERIFY2(!window->isVisible(), qPrintable(window->objectName()));
    if (served) {
        QTRY_VERIFY_WITH_TIMEOUT(release->done(), 90000);
        QVERIFY2(!release->uiWaited(), "the UI thread waited for the desktop's reply");
        // Asked what it shows, then told.
        QCOMPARE(m_standIn->capabilityCalls(), 1);
        QCOMPARE(m_standIn->calls().size(), 1);
        return;
    }
    // Nothing was kept for a service that comes later.
    QVERIFY(serve());
    QCOMPARE(testing::cleanDrives(service, "A"), 0);
    QTRY_COMPARE(m_standIn->calls().size(), 1);
    QCOMPARE(m_standIn->capabilityCalls(), 1);
    QCOMPARE(m_standIn->calls()[0].body, "A: is empty: nothing was on it");
}

void TestCleanNotice::ejectIsOfferedWhereTheTableOffersIt_data()
{
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QStringList>("actions");

    QTest::newRow("one drive of two")
        << QByteArray("B") << QStringList{Body, Actions} << QStringList{"eject-B", "Eject"};
    QTest::newRow("both drives") << QByteArray("AB") << QStringList{Body, Actions}
                                 << QStringList{"eject-A", "Eject A:", "eject-B", "Eject B:"};
    QTest::newRow("a service that shows no actions")
        << QByteArray("AB") << QStringList{Body} << QStringList();
    QTest::newRow("no drive to eject")
        << QByteArray() << QStringList{Body, Actions} << QStringList();
}

void TestCleanNotice::ejectIsOfferedWhereTheTableOffersIt()
{
    QFETCH(QByteArray, offered);
    QFETCH(QStringList, capabilities);
    QFETCH(QStringList, actions);

    const Sandbox sandbox;
    QVERIFY(sandbox.ok());
    QVERIFY(serve(capabilities));
    Ejects ejects;
    RealService service(std::make_unique<EjectingTable>(sandbox.path(), offered, ejects));
    QCOMPARE(testing::cleanDrives(service, "AB"), 0);
    QTRY_COMPARE(m_standIn->calls().size(), 1);
    QCOMPARE(m_standIn->calls()[0].actions, actions);
}

void TestCleanNotice::ejectPressedIsToldAgain_data()
{
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("summary");

    QTest::newRow("ejected") << true << QString() << "B: can be removed now";
    const QString busy = "it is in use and stays mounted: close the files and programs that use "
                         "it, then eject it in the file manager";
    QTest::newRow("in use") << false << busy << "B: was not ejected";
}

void TestCleanNotice::ejectPressedIsToldAgain()
{
    QFETCH(bool, done);
    QFETCH(QString, refusal);
    QFETCH(QString, summary);

    const Sandbox sandbox;
    QVERIFY(sandbox.ok());
    QVERIFY(serve());
    Ejects ejects;
    ejects.done = done;
    ejects.refusal = refusal.toStdString();
    auto service =
        std::make_unique<RealService>(std::make_unique<EjectingTable>(sandbox.path(), "B", ejects));
    QCOMPARE(testing::cleanDrives(*service, "AB"), 0);
    QTRY_COMPARE(m_standIn->calls().size(), 1);
    const NotifyCall cleaned = m_standIn->calls()[0];
    QCOMPARE(cleaned.actionLabels(), QStringList{"Eject"});

    ActionListener listener;
    QVERIFY(QDBusConnection::sessionBus().connect(QString(), NotificationsStandIn::Path,
                                                  NotificationsStandIn::Interface, "ActionInvoked",
                                                  &listener, SLOT(invoked(uint, QString))));
    // Not heard: a drive the notice did not offer, and a press that another
    // program on the bus makes up.
    m_standIn->press(cleaned.id, "eject-A");
    NotificationsStandIn::pressFrom(m_bus->connect(QStringLiteral("other%1").arg(m_round)),
                                    cleaned.id, cleaned.actionKey("Eject"));
    QTRY_COMPARE(listener.heard, 2);
    QVERIFY(testing::deliverPendingEvents());

    // Pressed: the eject goes on a thread of its own, and the UI thread
    // goes on while it waits on the device, or on a password.
    const Ticker ticker;
    m_standIn->press(cleaned.id, cleaned.actionKey("Eject"));
    QTRY_VERIFY(ejects.hold.held());
    const int held = ticker.ticks;
    QTRY_VERIFY(ticker.ticks >= held + 5);
    QCOMPARE(m_standIn->calls().size(), 1);
    // Pressed again while the notice stays: the eject under way is the one.
    m_standIn->press(cleaned.id, cleaned.actionKey("Eject"));
    QTRY_COMPARE(listener.heard, 4);
    QVERIFY(testing::deliverPendingEvents());
    ejects.hold.release();
    QTRY_COMPARE(m_standIn->calls().size(), 2);
    const NotifyCall ejected = m_standIn->calls()[1];
    QCOMPARE(ejected.summary, summary);
    QCOMPARE(ejected.body, refusal);
    QCOMPARE(ejected.appIcon, settings::AppId);
    QCOMPARE(ejected.hints.value("desktop-entry").toString(), settings::AppId);
    QCOMPARE(ejected.actions, QStringList());

    // Once the notice is gone, so is its Eject.
    m_standIn->close(cleaned.id);
    m_standIn->press(cleaned.id, cleaned.actionKey("Eject"));
    QTRY_COMPARE(listener.heard, 5);
    QVERIFY(testing::deliverPendingEvents());

    // Every eject asked for has ended with the service.
    service.reset();
    QCOMPARE(ejects.asked.size(), std::size_t(1));
    QCOMPARE(ejects.asked[0].first, 'B');
    QVERIFY(ejects.asked[0].second != std::this_thread::get_id());
}

QTEST_MAIN(TestCleanNotice)
#include "tst_clean_notice.moc"
