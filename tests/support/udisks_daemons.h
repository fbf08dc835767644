// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The real udisks2 for a test: a system-style message bus of the test's own
// (DBUS_SYSTEM_BUS_ADDRESS points this process and udisksd at it), udevd
// when none runs, and udisksd itself. Images attached through udisks2's own
// Manager.LoopSetup stand in for sticks.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Brings up a bus, udevd and udisksd in that order in the constructor and takes them down in
// reverse in the destructor, under a file lock held for the object's life. A step that fails
// leaves its reason in m_whyNot and the later steps are skipped, so whyNot() is to be read before
// anything else is used. Once up, attach() turns an image into a loop device and notes its object
// path in m_loops, detach() takes it off again, and stop() deletes what remains. The D-Bus helpers
// are static and block on the process-wide system bus connection.
class UdisksDaemons
{
public:
    // Must come before anything in the process uses the system bus.
    UdisksDaemons()
    {
        if (::geteuid() != 0) {
            m_whyNot = QStringLiteral("needs root to run udevd and udisksd");
            return;
        }
        const QString udisksd = QStringLiteral("/usr/libexec/udisks2/udisksd");
        if (!QFileInfo(udisksd).isExecutable()) {
            m_whyNot = QStringLiteral("udisks2 is not installed");
            return;
        }
        // One test program at a time runs the daemons: a udevd that one of them
        // started goes when that one ends.
        m_lock = ::open("/tmp/brelvox-udisks-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // LOCK_EX without LOCK_NB waits here until another holder closes its descriptor, so a
        // second test program queues up instead of failing.
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0) {
            m_whyNot = QStringLiteral("cannot take the lock that keeps the daemons to one test");
            return;
        }
        // The order matters: startBus() puts the bus address into the environment udisksd is
        // given, and udisksd relies on udev's records for its block devices. The first failure
        // ends the chain with its own reason in m_whyNot.
        if (!startBus() || !startUdev() || !start(m_udisks, udisksd, {}))
            return;
        // A started process is not yet a usable service; calls can reach udisksd once it owns its
        // name on the bus.
        if (!waitFor([] {
                return QDBusConnection::systemBus().interface()->isServiceRegistered(
                    QStringLiteral("org.freedesktop.UDisks2"));
            }))
            m_whyNot = QStringLiteral("udisksd did not come up on the bus: ") +
                       QString::fromLocal8Bit(m_udisks.readAllStandardError());
    }

    ~UdisksDaemons()
    {
        // udisksd goes first, while the bus still carries the Delete calls that stop() sends for
        // it. After a constructor that gave up early this is harmless, as stop() returns at once
        // for a process that never started.
        stop(m_udisks);
        stop(m_udev);
        // A folder that was there before belongs to the machine and is left alone.
        if (m_madeUdevRun)
            QDir(QStringLiteral("/run/udev")).removeRecursively();
        // This is the name under which Qt keeps the connection behind
        // QDBusConnection::systemBus(). It is dropped before its bus stops.
        QDBusConnection::disconnectFromBus(QStringLiteral("qt_default_system_bus"));
        stop(m_bus);
        // Closing the descriptor gives up the lock, and comes last so that the next test program
        // finds these daemons gone.
        if (m_lock >= 0)
            ::close(m_lock);
    }

    UdisksDaemons(const UdisksDaemons &) = delete;
    UdisksDaemons &operator=(const UdisksDaemons &) = delete;

    // Empty once every daemon runs; else why not, for a skip message.
    QString whyNot() const { return m_whyNot; }

    static QDBusConnection bus() { return QDBusConnection::systemBus(); }

    struct Loop
    {
        QString object; // the loop device's block object
        QString device; // "/dev/loop3"
    };

    // Attaches an image file as udisks2 does for the desktop.
    std::optional<Loop> attach(const QString &image, QString &error)
    {
        const int fd = ::open(QFile::encodeName(image).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            error = QStringLiteral("cannot open ") + image;
            return std::nullopt;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.UDisks2"),
            QStringLiteral("/org/freedesktop/UDisks2/Manager"),
            QStringLiteral("org.freedesktop.UDisks2.Manager"), QStringLiteral("LoopSetup"));
        // QDBusUnixFileDescriptor duplicates the descriptor, so ours can be closed before the call
        // is even sent.
        call << QVariant::fromValue(QDBusUnixFileDescriptor(fd)) << QVariantMap();
        ::close(fd);
        const QDBusMessage reply = bus().call(call, QDBus::Block, 30000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            error = reply.errorMessage();
            return std::nullopt;
        }
        Loop loop;
        loop.object = reply.arguments().value(0).value<QDBusObjectPath>().path();
        // The last part of the object path is the kernel's name: ".../block_devices/loop3" gives
        // "/dev/loop3".
        loop.device = QStringLiteral("/dev/") + loop.object.section(QLatin1Char('/'), -1);
        m_loops << loop.object;
        return loop;
    }

    bool detach(const Loop &loop)
    {
        // Forgotten before the call, so stop() does not ask for the same deletion again, whatever
        // the answer.
        m_loops.removeAll(loop.object);
        return call(loop.object, QStringLiteral("org.freedesktop.UDisks2.Loop"),
                    QStringLiteral("Delete"), {QVariantMap()})
                   .type() == QDBusMessage::ReplyMessage;
    }

    // A Filesystem call on an object, with udisks2's answer.
    static QDBusMessage filesystem(const QString &object, const QString &method,
                                   const QVariantList &args = {QVariantMap()})
    {
        return call(object, QStringLiteral("org.freedesktop.UDisks2.Filesystem"), method, args);
    }

    // A property of the object's block device or filesystem.
    static QVariant property(const QString &object, const QString &interface, const QString &name)
    {
        // The interface is given without its prefix: "Block" asks for
        // org.freedesktop.UDisks2.Block. Get wraps its value in a D-Bus variant, hence the two
        // steps to unpack it; a failed call ends as an invalid QVariant.
        const QDBusMessage reply =
            call(object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.freedesktop.UDisks2.") + interface, name});
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    // Whether udisks2 has found a filesystem on the object (udev probes it
    // after the attach).
    static bool hasFilesystem(const QString &object)
    {
        // GetAll is answered with an error when the object lacks the interface, so the type of the
        // reply is the result and its contents are not read.
        const QDBusMessage reply =
            call(object, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("GetAll"), {QStringLiteral("org.freedesktop.UDisks2.Filesystem")});
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    // Waits, serving events, until done() holds or the whole seconds are up.
    template<class F> static bool waitFor(F done, int seconds = 20)
    {
        QDeadlineTimer deadline(seconds * 1000);
        // The condition is tested before the deadline, so it is tried at least once, and once more
        // after the last sleep.
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            // processEvents() returns at once when nothing is pending; the sleep keeps the loop
            // from spinning.
            QThread::msleep(10);
        }
        return true;
    }

private:
    static QDBusMessage call(const QString &object, const QString &interface, const QString &method,
                             const QVariantList &args)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.UDisks2"),
                                                        object, interface, method);
        m.setArguments(args);
        // Blocks for up to 30 seconds. A failure or timeout comes back as an error message, which
        // callers tell by its type.
        return bus().call(m, QDBus::Block, 30000);
    }

    bool startBus()
    {
        // The system bus's own rules and the services' policy files, at an
        // address of the test's own.
        QFile config(m_dir.filePath(QStringLiteral("system.conf")));
        if (!m_dir.isValid() || !config.open(QIODevice::WriteOnly)) {
            m_whyNot = QStringLiteral("no folder for the bus");
            return false;
        }
        // The defaults deny owning names and sending method calls; the included policy files then
        // open up what each service needs. %1 becomes the temporary folder, which puts the socket
        // there.
        config.write(
            QStringLiteral(
                R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus"
           send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus"
           send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
)")
                .arg(m_dir.path())
                .toUtf8());
        config.close();
        // --nofork keeps the daemon a direct child, so that stop() can end it through m_bus.
        // --print-address makes it write its address to standard output, which is read below.
        if (!start(m_bus, QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config.fileName(),
                    QStringLiteral("--print-address"), QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile")}))
            return false;
        if (!m_bus.waitForReadyRead(10000)) {
            m_whyNot = QStringLiteral("dbus-daemon gave no address");
            return false;
        }
        const QByteArray address = m_bus.readLine().trimmed();
        // Set before the first systemBus() call, since Qt connects then and keeps that connection,
        // and before the environment is copied for udisksd on the next line.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        m_udisks.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        if (!QDBusConnection::systemBus().isConnected()) {
            m_whyNot = QStringLiteral("cannot connect to the test's system bus");
            return false;
        }
        return true;
    }

    static bool udevRuns()
    {
        // udevd's control socket is of the SEQPACKET type. Connecting tells a live daemon from a
        // socket file left behind, which would refuse.
        const int s = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, "/run/udev/control");
        const bool up =
            s >= 0 && ::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        if (s >= 0)
            ::close(s);
        return up;
    }

    bool startUdev()
    {
        // A udevd that already runs is used as it is; m_udev then stays unstarted and the
        // destructor does not touch the daemon.
        if (udevRuns())
            return true;
        const QString udevd = QStringLiteral("/lib/systemd/systemd-udevd");
        if (!QFileInfo(udevd).isExecutable()) {
            m_whyNot = QStringLiteral("no udevd runs, and systemd-udevd is not installed");
            return false;
        }
        // Noted before the start, because udevd makes this folder itself.
        m_madeUdevRun = !QFileInfo::exists(QStringLiteral("/run/udev"));
        if (!start(m_udev, udevd, {}))
            return false;
        if (!waitFor(udevRuns)) {
            m_whyNot = QStringLiteral("udevd did not start: ") +
                       QString::fromLocal8Bit(m_udev.readAllStandardError());
            return false;
        }
        // What was there before udevd came: its records are made now.
        QProcess::execute(QStringLiteral("udevadm"),
                          {QStringLiteral("trigger"), QStringLiteral("--action=add"),
                           QStringLiteral("--subsystem-match=block")});
        // The trigger only queues events; settle waits up to 20 seconds for the queue to empty, so
        // that udisksd starts with the records in place.
        QProcess::execute(QStringLiteral("udevadm"),
                          {QStringLiteral("settle"), QStringLiteral("--timeout=20")});
        return true;
    }

    bool start(QProcess &p, const QString &program, const QStringList &args)
    {
        p.start(program, args);
        if (!p.waitForStarted(10000)) {
            m_whyNot = program + QStringLiteral(" did not start");
            return false;
        }
        return true;
    }

    void stop(QProcess &p)
    {
        // Images still attached go with the daemon that attached them.
        if (&p == &m_udisks)
            for (const QString &object : std::as_const(m_loops))
                call(object, QStringLiteral("org.freedesktop.UDisks2.Loop"),
                     QStringLiteral("Delete"), {QVariantMap()});
        if (p.state() == QProcess::NotRunning)
            return;
        // Asks politely first and kills only after 10 seconds; the second wait collects the killed
        // process.
        p.terminate();
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(10000);
        }
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_udev;
    QProcess m_udisks;
    bool m_madeUdevRun = false;
    // Stays -1 when the constructor gives up before opening the lock file.
    int m_lock = -1;
    // Object paths attached and not yet detached.
    QStringList m_loops;
    QString m_whyNot;
};
