// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Plays udisks2 on a bus: answers GetManagedObjects with the blocks and
// drives it is given and records each Filesystem.SetLabel, Mount and
// Unmount call and each Drive.PowerOff and Eject.

#include "platform/udisks/udisks_client.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>

#include <chrono>
#include <vector>

// Serves a made-up udisks2 object tree through one virtual object that takes the calls for its own
// path and those below it. A test fills in the blocks, drives and reply settings; each lookup
// builds its answer from them afresh, so a later change shows in the next lookup. The other calls
// are recorded before they are answered, so a client that has its reply can count on finding the
// call in calls(). The mutex guards that record alone.
struct StandInBlock
{
    QString path; // under /org/freedesktop/UDisks2
    // Device names, links and mount points are given here without a closing NUL; managedObjects()
    // adds it.
    QByteArray device;
    QByteArray preferredDevice;
    QList<QByteArray> symlinks;
    // When false, the block is listed without the Filesystem interface, and mountPoints goes
    // unused.
    bool filesystem = true;
    QString drive = QStringLiteral("/"); // its Drive object
    QString table{};                     // a partition's whole disk; empty for none
    QList<QByteArray> mountPoints{};
};

// Listed as an object with the Drive interface alone. A block belongs to it when the block's drive
// equals this path; nothing checks that they match.
struct StandInDrive
{
    QString path;
    bool canPowerOff = false;
    bool ejectable = false;
    QString siblingId{}; // the same for the drives of one device
};

// One received call. Only SetLabel carries a label, so it stays empty for the others; sender is
// the caller's name on the bus.
struct SetLabelCall
{
    QString member; // "SetLabel", "Mount", "Unmount", "PowerOff", "Eject"
    QString path;
    QString label;
    QVariantMap options;
    QString sender;
};

using ManagedObjects = QMap<QDBusObjectPath, QMap<QString, QVariantMap>>;

class UdisksStandIn : public QDBusVirtualObject
{
public:
    // None sends nothing at all, so the caller waits until its own timeout ends the call.
    enum class Reply { Success, Error, None };

    std::vector<StandInBlock> blocks;
    std::vector<StandInDrive> drives;
    Reply setLabelReply = Reply::Success;
    Reply mountReply = Reply::Success; // Mount's and Unmount's
    Reply driveReply = Reply::Success; // PowerOff's and Eject's
    QString errorName = QStringLiteral("org.freedesktop.UDisks2.Error.Failed");
    QString errorMessage = QStringLiteral("refused");
    bool answerLookup = true;

    UdisksStandIn()
    {
        // Qt can only marshal these nested containers once they are registered, so it is done
        // before any lookup can be answered.
        qDBusRegisterMetaType<QList<QByteArray>>();
        qDBusRegisterMetaType<QMap<QString, QVariantMap>>();
        qDBusRegisterMetaType<ManagedObjects>();
    }

    bool serveOn(QDBusConnection bus)
    {
        // The object goes up before the service name is claimed, so a client that sees the name
        // finds the object behind it. If the object is refused, the name is not asked for.
        return bus.registerVirtualObject(QStringLiteral("/org/freedesktop/UDisks2"), this,
                                         QDBusConnection::SubPath) &&
               bus.registerService(QStringLiteral("org.freedesktop.UDisks2"));
    }

    // How long a client of this stand-in waits: for an answer it gives, so long
    // that only a hang outlasts the wait; for one it never gives, a second.
    platform::UdisksTimeouts clientTimeouts() const
    {
        const auto wait = [](bool answered) {
            return std::chrono::milliseconds(answered ? 30000 : 1000);
        };
        // The lookup's wait comes first, then the one for calls: with answerLookup true and
        // setLabelReply None this gives 30000 ms and 1000 ms.
        return {wait(answerLookup), wait(setLabelReply != Reply::None)};
    }

    QList<SetLabelCall> calls() const
    {
        // The list is copied under the lock, so the caller can walk its copy while further calls
        // are recorded.
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &bus) override
    {
        if (message.member() == QLatin1String("GetManagedObjects")) {
            if (answerLookup)
                bus.send(message.createReply(QVariant::fromValue(managedObjects())));
            // True even when no answer was sent: false would have Qt reply with an error, and the
            // client would not see a silent service.
            return true;
        }
        // The signature is matched before the arguments are read, so both at(0) and at(1) exist
        // and the second is a map of options.
        if (message.member() == QLatin1String("SetLabel") &&
            message.interface() == QLatin1String("org.freedesktop.UDisks2.Filesystem") &&
            message.signature() == QLatin1String("sa{sv}")) {
            const QList<QVariant> args = message.arguments();
            {
                QMutexLocker lock(&m_mutex);
                m_calls.append({message.member(), message.path(), args.at(0).toString(),
                                qdbus_cast<QVariantMap>(args.at(1)), message.service()});
            }
            answer(message, bus, setLabelReply, {});
            return true;
        }
        // Mount's reply carries the mount path as its one value, while a successful Unmount gets
        // an empty reply.
        if (isCall(message, "Filesystem", {"Mount", "Unmount"})) {
            record(message);
            answer(message, bus, mountReply,
                   message.member() == QLatin1String("Mount")
                       ? QVariantList{QStringLiteral("/media/user/STICK")}
                       : QVariantList{});
            return true;
        }
        if (isCall(message, "Drive", {"PowerOff", "Eject"})) {
            record(message);
            answer(message, bus, driveReply, {});
            return true;
        }
        // Anything else, such as a known member with another signature, is left to Qt, which
        // answers with an error.
        return false;
    }

private:
    // A call of one of `members` of a udisks2 interface that takes only options.
    static bool isCall(const QDBusMessage &message, const char *interface,
                       const QStringList &members)
    {
        return members.contains(message.member()) &&
               message.interface() == QLatin1String("org.freedesktop.UDisks2.") + interface &&
               message.signature() == QLatin1String("a{sv}");
    }

    void record(const QDBusMessage &message)
    {
        // Relies on isCall() having matched "a{sv}", so that the options are the first argument.
        // The lock ends before the answer is sent.
        QMutexLocker lock(&m_mutex);
        m_calls.append({message.member(),
                        message.path(),
                        {},
                        qdbus_cast<QVariantMap>(message.arguments().at(0)),
                        message.service()});
    }

    void answer(const QDBusMessage &message, const QDBusConnection &bus, Reply reply,
                const QVariantList &values) const
    {
        // Reply::None matches neither branch, so nothing is sent. The values go out only on
        // success; an error carries errorName and errorMessage instead.
        if (reply == Reply::Success)
            bus.send(message.createReply(values));
        else if (reply == Reply::Error)
            bus.send(message.createErrorReply(errorName, errorMessage));
    }

    ManagedObjects managedObjects() const
    {
        ManagedObjects objects;
        for (const StandInBlock &b : blocks) {
            QMap<QString, QVariantMap> interfaces;
            // udisks2 ends each device name with a NUL.
            auto z = [](QByteArray bytes) { return bytes.append('\0'); };
            QList<QByteArray> links;
            for (const QByteArray &link : b.symlinks)
                links << z(link);
            interfaces.insert(
                QStringLiteral("org.freedesktop.UDisks2.Block"),
                {{QStringLiteral("Device"), z(b.device)},
                 {QStringLiteral("PreferredDevice"), z(b.preferredDevice)},
                 {QStringLiteral("Symlinks"), QVariant::fromValue(links)},
                 {QStringLiteral("IdLabel"), QStringLiteral("HOMEWORK")},
                 {QStringLiteral("Drive"), QVariant::fromValue(QDBusObjectPath(b.drive))}});
            QList<QByteArray> points;
            for (const QByteArray &point : b.mountPoints)
                points << z(point);
            // An unmounted filesystem still gets the interface, with an empty list of mount
            // points; that differs from a block with no filesystem, which lacks the interface.
            if (b.filesystem)
                interfaces.insert(QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
                                  {{QStringLiteral("MountPoints"), QVariant::fromValue(points)}});
            if (!b.table.isEmpty())
                interfaces.insert(
                    QStringLiteral("org.freedesktop.UDisks2.Partition"),
                    {{QStringLiteral("Table"), QVariant::fromValue(QDBusObjectPath(b.table))}});
            // The map is keyed by path, so of two entries with the same path the later one
            // replaces the earlier, and drives come after blocks.
            objects.insert(QDBusObjectPath(b.path), interfaces);
        }
        for (const StandInDrive &d : drives)
            objects.insert(QDBusObjectPath(d.path),
                           {{QStringLiteral("org.freedesktop.UDisks2.Drive"),
                             {{QStringLiteral("CanPowerOff"), d.canPowerOff},
                              {QStringLiteral("Ejectable"), d.ejectable},
                              {QStringLiteral("SiblingId"), d.siblingId}}}});
        return objects;
    }

    // Mutable so that calls(), which is const, can lock it.
    mutable QMutex m_mutex;
    QList<SetLabelCall> m_calls;
};
