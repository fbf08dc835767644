// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/udisks/udisks_client.h"
#include "tests/support/private_bus.h"
#include "tests/support/udisks_stand_in.h"

#include <QMutex>
#include <QTest>

#include <memory>

using namespace platform;
using Outcome = UdisksClient::Outcome;

Q_DECLARE_METATYPE(UdisksStandIn::Reply)
Q_DECLARE_METATYPE(UdisksClient::Outcome)

namespace {

// A D-Bus object path element may hold only letters, digits and underscores, so the '-' of dm-0
// appears as _2d, its ASCII code in hex.
const QString MappedPath = QStringLiteral("/org/freedesktop/UDisks2/block_devices/dm_2d0");
const QString StickPath = QStringLiteral("/org/freedesktop/UDisks2/block_devices/sdc1");

// A mapped volume named in every way udisks2 names one, a whole disk with no
// filesystem of its own, and a plain partition.
std::vector<StandInBlock> machineBlocks()
{
    // In order: object path, device node, preferred name, links, and whether there is a
    // filesystem. Drive, partition table and mount points keep their defaults here; addDrives
    // fills them for the eject tests.
    return {
        {MappedPath,
         "/dev/dm-0",
         "/dev/mapper/stick",
         {"/dev/disk/by-label/HOMEWORK", "/dev/disk/by-uuid/1234-ABCD"},
         true},
        {QStringLiteral("/org/freedesktop/UDisks2/block_devices/sdb"),
         "/dev/sdb",
         "/dev/sdb",
         {"/dev/disk/by-id/usb-stick"},
         false},
        {StickPath, "/dev/sdc1", "/dev/sdc1", {}, true},
    };
}

// The categories of the warnings logged while it lives, each once.
class LoggedCategories
{
public:
    // The lock is held across the install. A message another thread logs at that moment enters
    // note, waits at its lock, and so reads s_previous only once it is set.
    LoggedCategories()
    {
        const QMutexLocker locked(&s_mutex);
        s_warnings.clear();
        s_previous = qInstallMessageHandler(&LoggedCategories::note);
    }
    ~LoggedCategories() { qInstallMessageHandler(s_previous); }
    static QStringList warnings()
    {
        const QMutexLocker locked(&s_mutex);
        return s_warnings;
    }

private:
    // Called on whichever thread logs: the stand-in's too.
    static void note(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        {
            // The inner scope frees the lock before the message is passed on, so the previous
            // handler runs without it and cannot hold up warnings().
            const QMutexLocker locked(&s_mutex);
            if (type == QtWarningMsg && context.category &&
                !s_warnings.contains(QLatin1String(context.category)))
                s_warnings << QLatin1String(context.category);
        }
        s_previous(type, context, text);
    }
    // Static because a message handler is a plain function without an object. That allows one
    // instance at a time: a second would store note as its own predecessor, and note would then
    // call itself without end.
    static inline QMutex s_mutex;
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_warnings;
};

const QString Blocks = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");
const QString StickDrive = QStringLiteral("/org/freedesktop/UDisks2/drives/Stick");

// A stick of two mounted partitions and one that is not, beside a mounted
// volume of another drive; a card reader whose two slots hold a mounted card
// each; a loop device of two mounted partitions beside another mounted loop
// device, neither with a Drive object.
void addDrives(UdisksStandIn &udisks, bool canPowerOff, bool ejectable)
{
    // Derives path, node and preferred name from one short name: "sdd1" gives Blocks + "sdd1" and
    // "/dev/sdd1" twice, with no links. This fits only names that need no escaping in an object
    // path.
    const auto block = [](const char *name, bool filesystem, QString drive, QString table,
                          QList<QByteArray> points) {
        const QByteArray node = QByteArray("/dev/") + name;
        return StandInBlock{Blocks + name, node, node, {}, filesystem, drive, table, points};
    };
    const QString other = QStringLiteral("/org/freedesktop/UDisks2/drives/Other");
    const QString slot1 = QStringLiteral("/org/freedesktop/UDisks2/drives/Reader_1");
    const QString slot2 = QStringLiteral("/org/freedesktop/UDisks2/drives/Reader_2");
    // The expected call lists depend on these details. sdd2 has two mount points but is expected
    // to be unmounted once, and sdd3 has none and must not appear. loop0 and loop1 share the drive
    // "/", which stands for no drive, so sharing it must not pull loop1 into an eject of loop0.
    udisks.blocks = {
        block("sdd", false, StickDrive, {}, {}),
        block("sdd1", true, StickDrive, Blocks + "sdd", {"/media/ann/ONE"}),
        block("sdd2", true, StickDrive, Blocks + "sdd", {"/media/ann/TWO", "/srv/two"}),
        block("sdd3", true, StickDrive, Blocks + "sdd", {}),
        block("sde1", true, other, {}, {"/media/ann/OTHER"}),
        block("sdf", true, slot1, {}, {"/media/ann/CARD1"}),
        block("sdg", false, slot2, {}, {}),
        block("sdg1", true, slot2, Blocks + "sdg", {"/media/ann/CARD2"}),
        block("loop0", false, "/", {}, {}),
        block("loop0p1", true, "/", Blocks + "loop0", {"/media/ann/IMAGE1"}),
        block("loop0p2", true, "/", Blocks + "loop0", {"/media/ann/IMAGE2"}),
        block("loop1", true, "/", {}, {"/media/ann/LOOP1"}),
    };
    // The arguments vary only the stick. The other drives allow both power-off and eject, so a
    // call that strays to one of them would show up in the recorded list. The shared "reader"
    // value is what links the two slots.
    udisks.drives = {{StickDrive, canPowerOff, ejectable},
                     {other, true, true},
                     {slot1, true, true, "reader"},
                     {slot2, true, true, "reader"}};
}

// Shortens each recorded call to its method and the last element of its path, such as "Unmount
// sdd1". A call that carries options adds an entry of its own, so the comparison with the expected
// list fails.
QStringList callsMade(const UdisksStandIn &udisks)
{
    QStringList made;
    for (const SetLabelCall &call : udisks.calls()) {
        made << call.member + ' ' + call.path.section('/', -1);
        // Never forced, never without asking the user where polkit wants to.
        if (!call.options.isEmpty())
            made << "with options";
    }
    return made;
}

} // namespace

// Qt Test runs the private slots in the order declared here, with init and cleanup around each
// data row as well. A slot ending in _data supplies the rows for the slot of the same name without
// the suffix.
class TestUdisksClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void findsTheFilesystemByAnyName_data();
    void findsTheFilesystemByAnyName();
    void setLabelCallsTheDevicesFilesystem_data();
    void setLabelCallsTheDevicesFilesystem();
    void errorRepliesAreOutcomes_data();
    void errorRepliesAreOutcomes();
    void mountAndUnmount_data();
    void mountAndUnmount();
    void offersNothingWithoutTheService();
    void offersNothingWithoutABus();
    void lookupWithoutAnswerOffersNothing();
    void ejectTakesTheWholeDrive_data();
    void ejectTakesTheWholeDrive();
    void ejectStopsAtTheFirstRefusal_data();
    void ejectStopsAtTheFirstRefusal();

private:
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<UdisksStandIn> m_standIn;
    // QtDBus keeps connections by name for the whole process. The number makes the names differ
    // between rounds, "client1" and then "client2", so that no test picks up a connection to an
    // earlier bus.
    int m_round = 0;

    UdisksClient client()
    {
        return UdisksClient(connection(QStringLiteral("client")), m_standIn->clientTimeouts());
    }
    QDBusConnection connection(const QString &role)
    {
        return m_bus->connect(role + QString::number(m_round));
    }
};

void TestUdisksClient::init()
{
    ++m_round;
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY2(!m_bus->address().isEmpty(), "dbus-daemon did not start");
    m_standIn = std::make_unique<UdisksStandIn>();
    m_standIn->blocks = machineBlocks();
    QVERIFY(m_standIn->serveOn(connection(QStringLiteral("service"))));
}

void TestUdisksClient::cleanup()
{
    m_bus.reset();
    m_standIn.reset();
}

void TestUdisksClient::findsTheFilesystemByAnyName_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("object"); // empty: none

    QTest::newRow("node") << "/dev/sdc1" << StickPath;
    QTest::newRow("node of a mapping") << "/dev/dm-0" << MappedPath;
    QTest::newRow("preferred name") << "/dev/mapper/stick" << MappedPath;
    QTest::newRow("label link") << "/dev/disk/by-label/HOMEWORK" << MappedPath;
    QTest::newRow("uuid link") << "/dev/disk/by-uuid/1234-ABCD" << MappedPath;
    QTest::newRow("disk without a filesystem") << "/dev/sdb" << QString();
    QTest::newRow("link to a disk without a filesystem")
        << "/dev/disk/by-id/usb-stick" << QString();
    QTest::newRow("unknown") << "/dev/sdz1" << QString();
    // This row and the next lie on either side of the known /dev/sdc1. A lookup that matched by
    // prefix in either direction would return StickPath for one of them.
    QTest::newRow("prefix of a name") << "/dev/sdc" << QString();
    QTest::newRow("name with more after it") << "/dev/sdc10" << QString();
    QTest::newRow("empty") << "" << QString();
}

void TestUdisksClient::findsTheFilesystemByAnyName()
{
    QFETCH(QString, device);
    QFETCH(QString, object);

    const UdisksClient c = client();
    const std::optional<QString> found =
        whileServing([&] { return c.filesystemObject(device.toStdString()); });
    // value_or turns "nothing found" into an empty string, which is how the rows write it. The
    // check after it makes sure that a lookup alone leaves no recorded call.
    QCOMPARE(found.value_or(QString()), object);
    QVERIFY(m_standIn->calls().isEmpty());
}

void TestUdisksClient::setLabelCallsTheDevicesFilesystem_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("object");

    QTest::newRow("clear") << "/dev/sdc1"
                           << "" << StickPath;
    QTest::newRow("clear through a link") << "/dev/disk/by-uuid/1234-ABCD"
                                          << "" << MappedPath;
    QTest::newRow("set") << "/dev/sdc1"
                         << "NEW LABEL" << StickPath;
    // The label is handed over as local 8-bit bytes and has to arrive as the same text; ASCII
    // labels alone would not show a wrong conversion.
    QTest::newRow("set, not in ASCII") << "/dev/sdc1" << QStringLiteral("MÜLL") << StickPath;
}

void TestUdisksClient::setLabelCallsTheDevicesFilesystem()
{
    QFETCH(QString, device);
    QFETCH(QString, label);
    QFETCH(QString, object);

    // Opened here instead of through client(), because the test needs the connection's unique bus
    // name at the end to show that the call was sent over this very connection.
    QDBusConnection bus = connection(QStringLiteral("client"));
    const UdisksClient c(bus, m_standIn->clientTimeouts());
    const Outcome outcome = whileServing(
        [&] { return c.setLabel(device.toStdString(), label.toLocal8Bit().toStdString()); });
    QCOMPARE(outcome, Outcome::Done);

    const QList<SetLabelCall> calls = m_standIn->calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].path, object);
    QCOMPARE(calls[0].label, label);
    // QCOMPARE treats a null QString and an empty one as equal, so only this check tells them
    // apart when the label is cleared.
    QVERIFY(!calls[0].label.isNull());
    QCOMPARE(calls[0].options, QVariantMap());
    QCOMPARE(calls[0].sender, bus.baseService());
}

void TestUdisksClient::errorRepliesAreOutcomes_data()
{
    QTest::addColumn<UdisksStandIn::Reply>("reply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<Outcome>("outcome");

    using Reply = UdisksStandIn::Reply;
    QTest::newRow("failed") << Reply::Error << "org.freedesktop.UDisks2.Error.Failed"
                            << Outcome::Refused;
    QTest::newRow("not authorized")
        << Reply::Error << "org.freedesktop.UDisks2.Error.NotAuthorized" << Outcome::Refused;
    QTest::newRow("unknown method")
        << Reply::Error << "org.freedesktop.DBus.Error.UnknownMethod" << Outcome::Refused;
    // Closing the password prompt is the user's own choice and has an outcome of its own, whereas
    // plain NotAuthorized counts as a refusal.
    QTest::newRow("prompt dismissed")
        << Reply::Error << "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed"
        << Outcome::Cancelled;
    QTest::newRow("no answer") << Reply::None << QString() << Outcome::NoAnswer;
}

// The lookup is answered normally here, so the outcome comes from the reply to the label call
// itself. Silence at this step gives NoAnswer; silence during the lookup gives NotOffered, as
// lookupWithoutAnswerOffersNothing checks.
void TestUdisksClient::errorRepliesAreOutcomes()
{
    QFETCH(UdisksStandIn::Reply, reply);
    QFETCH(QString, error);
    QFETCH(Outcome, outcome);

    m_standIn->setLabelReply = reply;
    m_standIn->errorName = error;
    const UdisksClient c = client();
    QCOMPARE(whileServing([&] { return c.setLabel("/dev/sdc1", ""); }), outcome);
    // A call that is never answered may still be on its way when the client gives up.
    QTRY_COMPARE_WITH_TIMEOUT(m_standIn->calls().size(), 1, 30000);
}

void TestUdisksClient::mountAndUnmount_data()
{
    QTest::addColumn<UdisksStandIn::Reply>("reply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<QString>("reason");

    using Reply = UdisksStandIn::Reply;
    QTest::newRow("done") << Reply::Success << QString() << Outcome::Done << "/media/user/STICK"
                          << QString();
    QTest::newRow("kernel said no") << Reply::Error << "org.freedesktop.UDisks2.Error.Failed"
                                    << Outcome::Refused << QString() << "refused";
    QTest::newRow("not authorized") << Reply::Error << "org.freedesktop.UDisks2.Error.NotAuthorized"
                                    << Outcome::Refused << QString() << "refused";
    // The reason text is the same as for a refusal, so only the outcome and the error name set a
    // dismissed prompt apart.
    QTest::newRow("prompt dismissed")
        << Reply::Error << "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed"
        << Outcome::Cancelled << QString() << "refused";
}

void TestUdisksClient::mountAndUnmount()
{
    QFETCH(UdisksStandIn::Reply, reply);
    QFETCH(QString, error);
    QFETCH(Outcome, outcome);
    QFETCH(QString, mountPoint);
    QFETCH(QString, reason);

    // This one setting governs the replies to both Mount and Unmount, which is why a row's outcome
    // is expected from both calls.
    m_standIn->mountReply = reply;
    m_standIn->errorName = error;
    const UdisksClient c = client();
    // Has to exist before the mount call to catch its warning. The list is read right after that
    // call, so what unmount logs is not part of the check.
    const LoggedCategories logged;
    const auto mounted = whileServing([&] { return c.mount("/dev/disk/by-label/HOMEWORK"); });
    QCOMPARE(mounted.outcome, outcome);
    // A refused mount is the udisks2 client's to tell, not the labels'.
    QCOMPARE(logged.warnings(),
             outcome == Outcome::Refused ? QStringList{"brelvox.platform.udisks"} : QStringList{});
    QCOMPARE(mounted.mountPoint, mountPoint);
    QCOMPARE(mounted.reason, reason);
    // What tells one refusal from another comes along.
    QCOMPARE(mounted.errorName, error);
    // Uses another name than the mount did. The label link and the node must both lead to
    // MappedPath, which the loop below checks.
    const auto unmounted = whileServing([&] { return c.unmount("/dev/dm-0"); });
    QCOMPARE(unmounted.outcome, outcome);
    QCOMPARE(unmounted.mountPoint, QString());

    const QList<SetLabelCall> calls = m_standIn->calls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[0].member, QStringLiteral("Mount"));
    QCOMPARE(calls[1].member, QStringLiteral("Unmount"));
    for (const SetLabelCall &call : calls) {
        QCOMPARE(call.path, MappedPath);
        QCOMPARE(call.options, QVariantMap());
    }
    QCOMPARE(whileServing([&] { return c.mount("/dev/sdb"); }).outcome, Outcome::NotOffered);
}

void TestUdisksClient::offersNothingWithoutTheService()
{
    PrivateBus empty;
    QVERIFY(!empty.address().isEmpty());
    const UdisksClient c(empty.connect(QStringLiteral("lonely")), m_standIn->clientTimeouts());
    QCOMPARE(c.setLabel("/dev/sdc1", ""), Outcome::NotOffered);
    const auto mounted = c.mount("/dev/sdc1");
    QCOMPARE(mounted.outcome, Outcome::NotOffered);
    QCOMPARE(mounted.errorName, QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
}

void TestUdisksClient::offersNothingWithoutABus()
{
    // Nothing listens at this path, so the connection object exists but is not connected. QtDBus
    // keeps it under its name until disconnectFromBus removes it at the end of the test.
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus_socket"), QStringLiteral("nowhere"));
    QVERIFY(!none.isConnected());
    QCOMPARE(UdisksClient(none, m_standIn->clientTimeouts()).setLabel("/dev/sdc1", ""),
             Outcome::NotOffered);
    QVERIFY(!UdisksClient(none).mount("/dev/sdc1").errorName.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

// With the lookup unanswered the client has no object to address, so no label call may be
// recorded.
void TestUdisksClient::lookupWithoutAnswerOffersNothing()
{
    m_standIn->answerLookup = false;
    const UdisksClient c = client();
    QCOMPARE(whileServing([&] { return c.setLabel("/dev/sdc1", ""); }), Outcome::NotOffered);
    QVERIFY(m_standIn->calls().isEmpty());
}

void TestUdisksClient::ejectTakesTheWholeDrive_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("canPowerOff");
    QTest::addColumn<bool>("ejectable");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<Outcome>("outcome");

    // Common to the rows for the stick: whichever of its devices is named, both mounted partitions
    // are to be unmounted first, and only then may the drive be powered off or ejected.
    const QStringList unmounts{"Unmount sdd1", "Unmount sdd2"};
    QTest::newRow("a stick that powers off")
        << "/dev/sdd1" << true << false << unmounts + QStringList{"PowerOff Stick"}
        << Outcome::Done;
    QTest::newRow("named by its whole disk")
        << "/dev/sdd" << true << false << unmounts + QStringList{"PowerOff Stick"} << Outcome::Done;
    QTest::newRow("a card reader that ejects its medium")
        << "/dev/sdd2" << false << true << unmounts + QStringList{"Eject Stick"} << Outcome::Done;
    // Power-off wins when the drive offers both; Eject is expected only when canPowerOff is false.
    QTest::newRow("either: powered off")
        << "/dev/sdd1" << true << true << unmounts + QStringList{"PowerOff Stick"} << Outcome::Done;
    QTest::newRow("neither: unmounted is enough")
        << "/dev/sdd1" << false << false << unmounts << Outcome::Done;
    // Naming sdf also unmounts sdg1, whose drive is linked to Reader_1 by the "reader" value. Only
    // the drive of the named slot is then powered off. The two flags do not matter here, as they
    // apply to the stick.
    QTest::newRow("a slot of a card reader: the card of the other slot too")
        << "/dev/sdf" << true << true
        << QStringList{"Unmount sdf", "Unmount sdg1", "PowerOff Reader_1"} << Outcome::Done;
    // The partitions belong together through their partition table, loop0. Without a Drive object
    // there is nothing to power off, so the eject ends with the unmounts.
    QTest::newRow("a loop device: its partitions")
        << "/dev/loop0p2" << true << true << QStringList{"Unmount loop0p1", "Unmount loop0p2"}
        << Outcome::Done;
    QTest::newRow("unknown to udisks2")
        << "/dev/sdz1" << true << true << QStringList() << Outcome::NotOffered;
}

void TestUdisksClient::ejectTakesTheWholeDrive()
{
    QFETCH(QString, device);
    QFETCH(bool, canPowerOff);
    QFETCH(bool, ejectable);
    QFETCH(QStringList, calls);
    QFETCH(Outcome, outcome);

    // Replaces the blocks that init set, so it has to come before the client call.
    addDrives(*m_standIn, canPowerOff, ejectable);
    const UdisksClient c = client();
    QCOMPARE(whileServing([&] { return c.ejectDrive(device.toStdString()); }).outcome, outcome);
    QCOMPARE(callsMade(*m_standIn), calls);
}

void TestUdisksClient::ejectStopsAtTheFirstRefusal_data()
{
    QTest::addColumn<QString>("unmountError"); // empty: done
    QTest::addColumn<QString>("powerOffError");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QStringList>("calls");

    // The full sequence for the stick. A refused or dismissed unmount must end it after "Unmount
    // sdd1", so that the drive is not powered off with sdd2 still mounted.
    const QStringList all{"Unmount sdd1", "Unmount sdd2", "PowerOff Stick"};
    QTest::newRow("busy") << "org.freedesktop.UDisks2.Error.DeviceBusy" << QString()
                          << Outcome::Refused << QStringList{"Unmount sdd1"};
    QTest::newRow("password prompt closed")
        << "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed" << QString() << Outcome::Cancelled
        << QStringList{"Unmount sdd1"};
    // The goal of the unmount is already reached, so this error does not stop the eject: both
    // partitions are tried, each gets NotMounted, and PowerOff still follows.
    QTest::newRow("unmounted meanwhile by someone else")
        << "org.freedesktop.UDisks2.Error.NotMounted" << QString() << Outcome::Done << all;
    QTest::newRow("power-off refused")
        << QString() << "org.freedesktop.UDisks2.Error.NotAuthorized" << Outcome::Refused << all;
}

void TestUdisksClient::ejectStopsAtTheFirstRefusal()
{
    QFETCH(QString, unmountError);
    QFETCH(QString, powerOffError);
    QFETCH(Outcome, outcome);
    QFETCH(QStringList, calls);

    using Reply = UdisksStandIn::Reply;
    addDrives(*m_standIn, true, false);
    m_standIn->mountReply = unmountError.isEmpty() ? Reply::Success : Reply::Error;
    m_standIn->driveReply = powerOffError.isEmpty() ? Reply::Success : Reply::Error;
    m_standIn->errorName = unmountError.isEmpty() ? powerOffError : unmountError;
    const UdisksClient c = client();
    const auto answer = whileServing([&] { return c.ejectDrive("/dev/sdd2"); });
    QCOMPARE(answer.outcome, outcome);
    if (outcome != Outcome::Done)
        QCOMPARE(answer.errorName, m_standIn->errorName);
    QCOMPARE(callsMade(*m_standIn), calls);
}

// Runs the tests under a QCoreApplication, so they have an event loop for D-Bus but need no
// display.
QTEST_GUILESS_MAIN(TestUdisksClient)
#include "tst_udisks_client.moc"
