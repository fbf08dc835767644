// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/desktop_notifications.h"

#include "build_settings.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace platform {
namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage notificationsCall(const QString &method)
{
    return QDBusMessage::createMethodCall(Service, Path, Interface, method);
}

// Calls `answered` with the reply once it is there, and drops a call that
// failed: no service, or none that answered in time.
template<typename Reply, typename Answered>
void whenAnswered(const QDBusPendingCall &call, QObject *context, Answered answered)
{
    auto *watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answered](QDBusPendingCallWatcher *w) {
                         w->deleteLater();
                         const QDBusPendingReply<Reply> reply = *w;
                         if (!reply.isError())
                             answered(reply);
                     });
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

void DesktopNotifications::show(const Notice &notice, Pressed pressed)
{
    if (!m_bus.isConnected())
        return;
    listen();
    // Whether the service shows actions and reads markup decides what is sent.
    whenAnswered<QStringList>(m_bus.asyncCall(notificationsCall(QStringLiteral("GetCapabilities"))),
                              this,
                              [this, notice, pressed](const QDBusPendingReply<QStringList> &reply) {
                                  send(notice, reply.value(), pressed);
                              });
}

void DesktopNotifications::listen()
{
    if (m_listening)
        return;
    // From any sender, so that nothing waits for the service's name to be
    // looked up; a signal counts only from the connection that showed the
    // notice.
    m_listening = m_bus.connect(QString(), Path, Interface, QStringLiteral("ActionInvoked"), this,
                                SLOT(actionInvoked(uint, QString, QDBusMessage))) &&
                  m_bus.connect(QString(), Path, Interface, QStringLiteral("NotificationClosed"),
                                this, SLOT(notificationClosed(uint, uint, QDBusMessage)));
}

void DesktopNotifications::send(const Notice &notice, const QStringList &capabilities,
                                Pressed pressed)
{
    QStringList actions;
    if (capabilities.contains(QLatin1String("actions")))
        for (const auto &[key, label] : notice.actions)
            actions << key << label;
    const QString body = capabilities.contains(QLatin1String("body-markup"))
                             ? notice.body.toHtmlEscaped()
                             : notice.body;
    const QString app = QString::fromLatin1(settings::AppId);
    QDBusMessage notify = notificationsCall(QStringLiteral("Notify"));
    notify << QStringLiteral("Brelvox") << uint(0) << app << notice.summary << body << actions
           << QVariantMap{{QStringLiteral("desktop-entry"), app}} << -1;
    const bool withActions = !actions.isEmpty() && pressed;
    whenAnswered<uint>(m_bus.asyncCall(notify), this,
                       [this, withActions, pressed](const QDBusPendingReply<uint> &reply) {
                           if (withActions)
                               m_shown[reply.value()] = {reply.reply().service(), pressed};
                       });
}

void DesktopNotifications::actionInvoked(uint id, const QString &key, const QDBusMessage &message)
{
    const auto shown = m_shown.find(id);
    if (shown == m_shown.end() || shown->second.service != message.service())
        return;
    // What it calls may show another notice, and so change the map.
    const Pressed pressed = shown->second.pressed;
    pressed(key);
}

void DesktopNotifications::notificationClosed(uint id, uint, const QDBusMessage &message)
{
    const auto shown = m_shown.find(id);
    if (shown != m_shown.end() && shown->second.service == message.service())
        m_shown.erase(shown);
}

} // namespace platform
