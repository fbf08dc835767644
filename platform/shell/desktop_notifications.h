// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>

namespace platform {

// The desktop's notification service (org.freedesktop.Notifications) on a
// D-Bus connection. Every call is asynchronous: a desktop without the
// service, or one slow to answer, holds up nothing, and shows nothing.
class DesktopNotifications : public QObject
{
    Q_OBJECT

public:
    struct Notice
    {
        QString summary;
        QString body; // plain text, lines apart
        // Each a key and the label a person reads; left off where the
        // service shows no actions.
        QList<std::pair<QString, QString>> actions;
    };
    // Called with the key of the action a person pressed.
    using Pressed = std::function<void(const QString &key)>;

    explicit DesktopNotifications(QDBusConnection bus, QObject *parent = nullptr);

    // Shows the notice under the program's name, icon and desktop entry.
    void show(const Notice &notice, Pressed pressed = {});

private slots:
    void actionInvoked(uint id, const QString &key, const QDBusMessage &message);
    void notificationClosed(uint id, uint reason, const QDBusMessage &message);

private:
    void listen();
    void send(const Notice &notice, const QStringList &capabilities, Pressed pressed);

    struct Shown
    {
        QString service; // the connection that showed it, the only one heard about it
        Pressed pressed;
    };

    QDBusConnection m_bus;
    bool m_listening = false;
    std::map<uint, Shown> m_shown; // by the service's id, those with actions
};

} // namespace platform
