// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/udisks/udisks_client.h"

#include "platform/base/logging.h"
#include "platform/udisks/udisks_names.h"
#include "platform/udisks/udisks_values.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace platform {

using namespace udisks;

// Runs udisks2's methods as blocking D-Bus calls and returns failures as values. A change to a
// filesystem passes through callFilesystem, which finds the object with lookUp and managedObjects
// and then hands it to call. The object tree is fetched anew for each lookup and never kept, so
// the methods share only the connection and the timeouts. Error names are carried along unchanged,
// because udisksRefusal sorts by them.
UdisksClient::UdisksClient(QDBusConnection bus, UdisksTimeouts timeouts)
    : m_bus(std::move(bus)), m_timeouts(timeouts)
{
}

std::optional<QString> UdisksClient::filesystemObject(const std::string &device) const
{
    // A failed lookup and a device without a filesystem both come out as nullopt here; the error
    // is dropped.
    return lookUp(device).object;
}

std::optional<UdisksClient::Objects> UdisksClient::managedObjects(Lookup &error) const
{
    // lastError may hold nothing for a connection that is not open. The Disconnected name then
    // takes its place, which udisksRefusal reads as NotRunning.
    if (!m_bus.isConnected()) {
        const QDBusError why = m_bus.lastError();
        error = {std::nullopt,
                 why.isValid() ? why.name() : QDBusError::errorString(QDBusError::Disconnected),
                 why.message()};
        return std::nullopt;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(Service, Root, ObjectManager,
                                                             QStringLiteral("GetManagedObjects"));
    // Blocks the calling thread, by default for up to 5 seconds.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(m_timeouts.lookup.count()));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        error = {std::nullopt, reply.errorName(), reply.errorMessage()};
        return std::nullopt;
    }
    // A reply of another shape carries no error name, so the caller gets a Lookup with neither
    // object nor error.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        !reply.arguments().first().canConvert<QDBusArgument>()) {
        error = {};
        return std::nullopt;
    }
    // The reply maps object path to interface to properties. The outer map is read by hand to turn
    // its QDBusObjectPath keys into the plain strings that Objects is keyed by.
    const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
    Objects objects;
    arg.beginMap();
    while (!arg.atEnd()) {
        QDBusObjectPath path;
        Interfaces interfaces;
        arg.beginMapEntry();
        arg >> path >> interfaces;
        arg.endMapEntry();
        objects.insert(path.path(), interfaces);
    }
    // Left open, the reader and the reply behind it would leak.
    arg.endMap();
    return objects;
}

UdisksClient::Lookup UdisksClient::lookUp(const std::string &device) const
{
    Lookup found;
    // found doubles as the error output. managedObjects leaves it untouched on success, so
    // returning it after the loop means that udisks2 answered but has no filesystem on the device.
    const std::optional<Objects> objects = managedObjects(found);
    if (!objects)
        return found;
    const QList<QByteArray> names = deviceNames(device);
    for (auto o = objects->begin(); o != objects->end(); ++o)
        if (o->contains(FilesystemInterface) && namesDevice(o->value(BlockInterface), names))
            return {o.key(), {}, {}};
    return found;
}

UdisksClient::Answer UdisksClient::call(const QString &object, const QString &interface,
                                        const QString &method, const QVariantList &args) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, object, interface, method);
    call.setArguments(args);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(m_timeouts.change.count()));
    // Mount answers with the path it mounted at; a method that answers with nothing leaves
    // mountPoint empty.
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {Outcome::Done,
                {},
                reply.arguments().isEmpty() ? QString() : reply.arguments().first().toString(),
                {}};
    // Kept apart from Refused because the change may still go through after the wait ends. Other
    // timeout names come back as Refused and are recognised by late() in udisksRefusal.
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
        return {Outcome::NoAnswer, reply.errorMessage(), {}, reply.errorName()};
    if (reply.errorName() == QLatin1String("org.freedesktop.UDisks2.Error.NotAuthorizedDismissed"))
        return {Outcome::Cancelled, reply.errorMessage(), {}, reply.errorName()};
    qCWarning(lcUdisks, "udisks2 refused %s on %s: %s %s", qPrintable(method), qPrintable(object),
              qPrintable(reply.errorName()), qPrintable(reply.errorMessage()));
    return {Outcome::Refused, reply.errorMessage(), {}, reply.errorName()};
}

UdisksClient::Answer UdisksClient::callFilesystem(const std::string &device, const QString &method,
                                                  const QVariantList &args) const
{
    const Lookup found = lookUp(device);
    // The lookup's error goes along, so that a service that is not running can be told from a
    // device without a filesystem, though both are NotOffered.
    if (!found.object)
        return {Outcome::NotOffered, found.message, {}, found.errorName};
    return call(*found.object, FilesystemInterface, method, args);
}

UdisksClient::Outcome UdisksClient::setLabel(const std::string &device,
                                             const std::string &label) const
{
    // The size is passed explicitly, so the conversion does not depend on a terminating NUL. The
    // empty map is the options argument.
    return callFilesystem(
               device, QStringLiteral("SetLabel"),
               {QString::fromLocal8Bit(label.data(), qsizetype(label.size())), QVariantMap()})
        .outcome;
}

UdisksClient::Answer UdisksClient::mount(const std::string &device) const
{
    return callFilesystem(device, QStringLiteral("Mount"), {QVariantMap()});
}

UdisksClient::Answer UdisksClient::unmount(const std::string &device) const
{
    return callFilesystem(device, QStringLiteral("Unmount"), {QVariantMap()});
}

} // namespace platform
