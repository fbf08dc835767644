// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/udisks/udisks_client.h"
#include "platform/base/logging.h"

#include "platform/udisks/udisks_names.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>

#include <algorithm>

namespace platform {

namespace {

using namespace udisks;

// udisks2 sends device names as NUL-terminated byte strings.
QByteArray bytestring(const QVariant &value)
{
    QByteArray bytes = value.toByteArray();
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return bytes;
}

QList<QByteArray> bytestrings(const QVariant &value)
{
    QList<QByteArray> list;
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = value.value<QDBusArgument>();
        arg >> list;
    }
    for (QByteArray &bytes : list)
        bytes = bytestring(bytes);
    return list;
}

bool namesDevice(const QVariantMap &block, const QList<QByteArray> &names)
{
    QList<QByteArray> known = bytestrings(block.value(QStringLiteral("Symlinks")));
    known << bytestring(block.value(QStringLiteral("Device")))
          << bytestring(block.value(QStringLiteral("PreferredDevice")));
    return std::any_of(names.begin(), names.end(), [&](const QByteArray &name) {
        return !name.isEmpty() && known.contains(name);
    });
}

} // namespace

UdisksClient::UdisksClient(QDBusConnection bus, UdisksTimeouts timeouts)
    : m_bus(std::move(bus)), m_timeouts(timeouts)
{
}

std::optional<QString> UdisksClient::filesystemObject(const std::string &device) const
{
    return lookUp(device).object;
}

UdisksClient::Lookup UdisksClient::lookUp(const std::string &device) const
{
    if (!m_bus.isConnected()) {
        const QDBusError why = m_bus.lastError();
        return {std::nullopt,
                why.isValid() ? why.name() : QDBusError::errorString(QDBusError::Disconnected),
                why.message()};
    }
    const QByteArray given = QByteArray::fromStdString(device);
    // A link such as /dev/disk/by-label/... names the node it resolves to.
    const QList<QByteArray> names{
        given, QFile::encodeName(QFileInfo(QFile::decodeName(given)).canonicalFilePath())};

    const QDBusMessage call = QDBusMessage::createMethodCall(Service, Root, ObjectManager,
                                                             QStringLiteral("GetManagedObjects"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(m_timeouts.lookup.count()));
    if (reply.type() == QDBusMessage::ErrorMessage)
        return {std::nullopt, reply.errorName(), reply.errorMessage()};
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        !reply.arguments().first().canConvert<QDBusArgument>())
        return {};

    const QDBusArgument objects = reply.arguments().first().value<QDBusArgument>();
    Lookup found;
    objects.beginMap();
    while (!found.object && !objects.atEnd()) {
        QDBusObjectPath path;
        QMap<QString, QVariantMap> interfaces;
        objects.beginMapEntry();
        objects >> path >> interfaces;
        objects.endMapEntry();
        if (interfaces.contains(FilesystemInterface) &&
            namesDevice(interfaces.value(BlockInterface), names))
            found.object = path.path();
    }
    // Left open, the reader and the reply behind it would leak.
    objects.endMap();
    return found;
}

UdisksClient::Answer UdisksClient::callFilesystem(const std::string &device, const QString &method,
                                                  const QVariantList &args) const
{
    const Lookup found = lookUp(device);
    if (!found.object)
        return {Outcome::NotOffered, found.message, {}, found.errorName};
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, *found.object, FilesystemInterface, method);
    call.setArguments(args);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(m_timeouts.change.count()));
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {Outcome::Done,
                {},
                reply.arguments().isEmpty() ? QString() : reply.arguments().first().toString(),
                {}};
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
        return {Outcome::NoAnswer, reply.errorMessage(), {}, reply.errorName()};
    if (reply.errorName() == QLatin1String("org.freedesktop.UDisks2.Error.NotAuthorizedDismissed"))
        return {Outcome::Cancelled, reply.errorMessage(), {}, reply.errorName()};
    qCWarning(lcUdisks, "udisks2 refused %s on %s: %s %s", qPrintable(method), device.c_str(),
              qPrintable(reply.errorName()), qPrintable(reply.errorMessage()));
    return {Outcome::Refused, reply.errorMessage(), {}, reply.errorName()};
}

UdisksClient::Outcome UdisksClient::setLabel(const std::string &device,
                                             const std::string &label) const
{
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
