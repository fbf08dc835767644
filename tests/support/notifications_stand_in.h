// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Plays the desktop's notification service (org.freedesktop.Notifications)
// on a bus, from a thread of its own: records each Notify, may hold its
// replies until the test lets them go, and presses an action of a
// notification it showed, or closes it, as a person would.

#include "tests/support/private_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

struct NotifyCall
{
    uint id = 0; // what the stand-in answered
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions; // key, label, key, label...
    QVariantMap hints;
    int timeout = 0;
    QString sender;

    // The labels of the actions, in their order.
    QStringList actionLabels() const
    {
        QStringList labels;
        for (qsizetype i = 1; i < actions.size(); i += 2)
            labels << actions[i];
        return labels;
    }
    // The key of the action with `label`; empty where there is none.
    QString actionKey(const QString &label) const
    {
        for (qsizetype i = 1; i < actions.size(); i += 2)
            if (actions[i] == label)
                return actions[i - 1];
        return {};
    }
};

class NotificationsStandIn : public QDBusVirtualObject
{
public:
    static inline const QString Path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString Interface = QStringLiteral("org.freedesktop.Notifications");

    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};

    // Serves on a connection of its own (its name goes with it), on a
    // thread of its own, until the stand-in goes.
    bool serve(PrivateBus &bus, const QString &connectionName)
    {
        m_connectionName = connectionName;
        m_bus = bus.connect(connectionName);
        if (!m_bus.registerVirtualObject(Path, this) ||
            !m_bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
            return false;
        moveToThread(&m_thread);
        m_thread.start();
        return true;
    }

    ~NotificationsStandIn() override
    {
        release();
        m_thread.quit();
        m_thread.wait();
        if (!m_connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(m_connectionName);
    }

    // From now on, replies wait until release().
    void hold()
    {
        QMutexLocker lock(&m_mutex);
        m_holding = true;
    }
    // Whether a reply is waiting.
    bool holding() const
    {
        QMutexLocker lock(&m_mutex);
        return !m_held.isEmpty();
    }
    // Sends the replies held; with keepHolding, those to come wait again.
    void release(bool keepHolding = false)
    {
        QList<QDBusMessage> held;
        {
            QMutexLocker lock(&m_mutex);
            m_holding = keepHolding;
            held.swap(m_held);
        }
        for (const QDBusMessage &reply : std::as_const(held))
            m_bus.send(reply);
    }

    QList<NotifyCall> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    // The GetCapabilities calls seen.
    int capabilityCalls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_capabilityCalls;
    }

    // A person presses the action `key` of the notification `id`.
    void press(uint id, const QString &key) { pressFrom(m_bus, id, key); }
    // The notification `id` goes, dismissed by a person.
    void close(uint id)
    {
        QDBusMessage closed = QDBusMessage::createSignal(Path, Interface, "NotificationClosed");
        closed << id << uint(2);
        m_bus.send(closed);
    }

    // What another program on the bus could send: a signal that is not this
    // service's.
    static void pressFrom(QDBusConnection other, uint id, const QString &key)
    {
        QDBusMessage invoked = QDBusMessage::createSignal(Path, Interface, "ActionInvoked");
        invoked << id << key;
        other.send(invoked);
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        if (message.interface() != Interface)
            return false;
        if (message.member() == QLatin1String("GetCapabilities")) {
            {
                QMutexLocker lock(&m_mutex);
                ++m_capabilityCalls;
            }
            answer(message.createReply(QVariant(capabilities)));
            return true;
        }
        if (message.member() == QLatin1String("Notify") &&
            message.signature() == QLatin1String("susssasa{sv}i")) {
            const QList<QVariant> a = message.arguments();
            NotifyCall call;
            call.appName = a[0].toString();
            call.replacesId = a[1].toUInt();
            call.appIcon = a[2].toString();
            call.summary = a[3].toString();
            call.body = a[4].toString();
            call.actions = a[5].toStringList();
            call.hints = qdbus_cast<QVariantMap>(a[6]);
            call.timeout = a[7].toInt();
            call.sender = message.service();
            {
                QMutexLocker lock(&m_mutex);
                call.id = uint(m_calls.size() + 1);
                m_calls << call;
            }
            answer(message.createReply(QVariant(call.id)));
            return true;
        }
        return false;
    }

private:
    void answer(const QDBusMessage &reply)
    {
        {
            QMutexLocker lock(&m_mutex);
            if (m_holding) {
                m_held << reply;
                return;
            }
        }
        m_bus.send(reply);
    }

    QThread m_thread;
    QString m_connectionName;
    QDBusConnection m_bus{QString()};
    mutable QMutex m_mutex;
    bool m_holding = false;
    QList<QDBusMessage> m_held;
    QList<NotifyCall> m_calls;
    int m_capabilityCalls = 0;
};
