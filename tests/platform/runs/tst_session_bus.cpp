// SPDX-License-Identifier: GPL-3.0-or-later
// The session bus is connected to off the UI thread: a bus daemon that takes
// the connection and never answers holds the connecting thread alone.

#include "platform/base/unique_fd.h"
#include "platform/runs/session_bus.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

using namespace platform;

class TestSessionBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stuckDaemonHoldsNoCaller();
};

// A bus daemon that takes a connection and says nothing, until the test
// hangs up on it.
void TestSessionBus::stuckDaemonHoldsNoCaller()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath("bus"));
    UniqueFd daemon(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QVERIFY(std::size_t(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    QVERIFY(daemon &&
            ::bind(daemon.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::listen(daemon.get(), 4) == 0);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);

    int ticks = 0;
    QTimer tick;
    tick.setInterval(1);
    connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start();

    int readyCalls = 0;
    bool connected = true;
    SessionBusLink link;
    link.whenConnected(this, [&](const QDBusConnection &bus) {
        ++readyCalls;
        connected = bus.isConnected();
    });
    // The caller went on at once, and the UI thread's timer fires while the
    // daemon says nothing.
    QCOMPARE(readyCalls, 0);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 5, 20000);
    QCOMPARE(readyCalls, 0);

    // Hung up on: the connection fails, and that is what the caller hears,
    // on its own thread.
    const UniqueFd taken(::accept4(daemon.get(), nullptr, nullptr, SOCK_CLOEXEC));
    QVERIFY(taken);
    daemon.reset();
    ::shutdown(taken.get(), SHUT_RDWR);
    QTRY_COMPARE_WITH_TIMEOUT(readyCalls, 1, 20000);
    QVERIFY(!connected);

    // Asked again, the answer comes at once.
    link.whenConnected(this, [&](const QDBusConnection &) { ++readyCalls; });
    QCOMPARE(readyCalls, 2);
}

QTEST_MAIN(TestSessionBus)
#include "tst_session_bus.moc"
