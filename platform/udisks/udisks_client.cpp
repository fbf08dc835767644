#include "platform/udisks/udisks_client.h"
#include "platform/base/logging.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>

#include <algorithm>

namespace platform {

namespace {

const QString Service = QStringLiteral("org.freedesktop.UDisks2");
const QString Root = QStringLiteral("/org/freedesktop/UDisks2");
const QString BlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString FilesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");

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
    if (!m_bus.isConnected())
        return std::nullopt;
    const QByteArray given = QByteArray::fromStdString(device);
    // A link such as /dev/disk/by-label/... names the node it resolves to.
    const QList<QByteArray> names{
        given, QFile::encodeName(QFileInfo(QFile::decodeName(given)).canonicalFilePath())};

    const QDBusMessage call = QDBusMessage::createMethodCall(
        Service, Root, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
        QStringLiteral("GetManagedObjects"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(m_timeouts.lookup.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        !reply.arguments().first().canConvert<QDBusArgument>())
        return std::nullopt;

    const QDBusArgument objects = reply.arguments().first().value<QDBusArgument>();
    std::optional<QString> found;
    objects.beginMap();
    while (!found && !objects.atEnd()) {
        QDBusObjectPath path;
        QMap<QString, QVariantMap> interfaces;
        objects.beginMapEntry();
        objects >> path >> interfaces;
        objects.endMapEntry();
        if (interfaces.contains(FilesystemInterface) &&
            namesDevice(interfaces.value(BlockInterface), names))
            found = path.path();
    }
    // Left open, the reader and the reply behind it would leak.
    objects.endMap();
    return found;
}

UdisksClient::Outcome UdisksClient::setLabel(const std::string &device,
                                             const std::string &label) const
{
    const std::optional<QString> object = filesystemObject(device);
    if (!object)
        return Outcome::NotOffered;

    QDBusMessage call = QDBusMessage::createMethodCall(Service, *object, FilesystemInterface,
                                                       QStringLiteral("SetLabel"));
    call << QString::fromLocal8Bit(label.data(), qsizetype(label.size())) << QVariantMap();
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(m_timeouts.change.count()));
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Outcome::Done;
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
        return Outcome::NoAnswer;
    if (reply.errorName() == QLatin1String("org.freedesktop.UDisks2.Error.NotAuthorizedDismissed"))
        return Outcome::Cancelled;
    qCWarning(lcLabels, "udisks2 did not change the label of %s: %s", device.c_str(),
              qPrintable(reply.errorMessage()));
    return Outcome::Refused;
}

} // namespace platform
