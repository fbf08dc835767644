// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Plays udisks2 on a bus: answers GetManagedObjects with the blocks it is
// given and records each Filesystem.SetLabel, Mount and Unmount call.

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

// One block device as a test describes it. managedObjects() turns it into one object of the reply
// and adds the ending NUL to each device name, so give the names here without it.
struct StandInBlock
{
    QString path; // under /org/freedesktop/UDisks2
    QByteArray device;
    QByteArray preferredDevice;
    QList<QByteArray> symlinks;
    // When false, the lookup reply leaves out the Filesystem interface for this block. Calls to
    // its path are still recorded and answered, because handleMessage() doesn't look at the blocks
    // for them.
    bool filesystem = true;
};

// handleMessage() fills this by position, so a change in the order of the fields must be made
// there too.
struct SetLabelCall
{
    QString member; // "SetLabel", "Mount", "Unmount"
    QString path;
    // Empty for Mount and Unmount, which carry no label.
    QString label;
    QVariantMap options;
    QString sender;
};

using ManagedObjects = QMap<QDBusObjectPath, QMap<QString, QVariantMap>>;

class UdisksStandIn : public QDBusVirtualObject
{
public:
    // With None the call still counts as handled but gets no reply, so the caller waits until its
    // own timeout.
    enum class Reply { Success, Error, None };

    // These settings are read while a message is handled, without the mutex, which guards only the
    // recorded calls. Set them before a client can call.
    std::vector<StandInBlock> blocks;
    Reply setLabelReply = Reply::Success;
    Reply mountReply = Reply::Success; // Mount's and Unmount's
    QString errorName = QStringLiteral("org.freedesktop.UDisks2.Error.Failed");
    QString errorMessage = QStringLiteral("refused");
    bool answerLookup = true;

    UdisksStandIn()
    {
        // QtDBus can marshal these nested containers inside a QVariant only once their types are
        // registered, so this must precede the first lookup reply.
        qDBusRegisterMetaType<QList<QByteArray>>();
        qDBusRegisterMetaType<QMap<QString, QVariantMap>>();
        qDBusRegisterMetaType<ManagedObjects>();
    }

    bool serveOn(QDBusConnection bus)
    {
        // SubPath makes one registration serve the path of every block below the root. The object
        // goes on the bus before the name is requested, so a client that sees the name finds
        // something behind it.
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
        // The lookup's wait comes first, the call's second. An Error reply counts as an answer:
        // with answerLookup true and setLabelReply None this gives 30000 ms and 1000 ms.
        return {wait(answerLookup), wait(setLabelReply != Reply::None)};
    }

    QList<SetLabelCall> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &bus) override
    {
        // Returns true even when the lookup goes unanswered, because false would make QtDBus send
        // an error and end the client's wait early.
        if (message.member() == QLatin1String("GetManagedObjects")) {
            if (answerLookup)
                bus.send(message.createReply(QVariant::fromValue(managedObjects())));
            return true;
        }
        // The signature check guarantees both arguments, which makes the at(0) and at(1) below
        // valid.
        if (message.member() == QLatin1String("SetLabel") &&
            message.interface() == QLatin1String("org.freedesktop.UDisks2.Filesystem") &&
            message.signature() == QLatin1String("sa{sv}")) {
            const QList<QVariant> args = message.arguments();
            {
                // The call is recorded before it is answered, so a client that has its reply can
                // count on calls() holding it. The lock ends before anything is sent.
                QMutexLocker lock(&m_mutex);
                m_calls.append({message.member(), message.path(), args.at(0).toString(),
                                qdbus_cast<QVariantMap>(args.at(1)), message.service()});
            }
            answer(message, bus, setLabelReply, {});
            return true;
        }
        if ((message.member() == QLatin1String("Mount") ||
             message.member() == QLatin1String("Unmount")) &&
            message.interface() == QLatin1String("org.freedesktop.UDisks2.Filesystem") &&
            message.signature() == QLatin1String("a{sv}")) {
            {
                QMutexLocker lock(&m_mutex);
                // The option map arrives as a QDBusArgument, which qdbus_cast unpacks into a
                // QVariantMap.
                m_calls.append({message.member(),
                                message.path(),
                                {},
                                qdbus_cast<QVariantMap>(message.arguments().at(0)),
                                message.service()});
            }
            answer(message, bus, mountReply,
                   message.member() == QLatin1String("Mount")
                       ? QVariantList{QStringLiteral("/media/user/STICK")}
                       : QVariantList{});
            return true;
        }
        return false;
    }

private:
    void answer(const QDBusMessage &message, const QDBusConnection &bus, Reply reply,
                const QVariantList &values) const
    {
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
            interfaces.insert(QStringLiteral("org.freedesktop.UDisks2.Block"),
                              {{QStringLiteral("Device"), z(b.device)},
                               {QStringLiteral("PreferredDevice"), z(b.preferredDevice)},
                               {QStringLiteral("Symlinks"), QVariant::fromValue(links)},
                               {QStringLiteral("IdLabel"), QStringLiteral("HOMEWORK")}});
            // MountPoints is empty whatever was called before: a recorded Mount doesn't change
            // what the next lookup reports.
            if (b.filesystem)
                interfaces.insert(
                    QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
                    {{QStringLiteral("MountPoints"), QVariant::fromValue(QList<QByteArray>())}});
            objects.insert(QDBusObjectPath(b.path), interfaces);
        }
        return objects;
    }

    // Mutable so that the const calls() can lock it.
    mutable QMutex m_mutex;
    QList<SetLabelCall> m_calls;
};
