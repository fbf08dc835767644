// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/udisks/udisks_values.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace platform::udisks {

// Turns udisks2's D-Bus values into plain Qt ones and matches devices by name. Names are compared
// byte for byte, so trailing NULs are cut first: "/dev/sdb1\0" would not equal "/dev/sdb1".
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
    // A missing property is an invalid variant and gives an empty list, which ejectDrive takes as
    // not mounted.
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = value.value<QDBusArgument>();
        arg >> list;
    }
    for (QByteArray &bytes : list)
        bytes = bytestring(bytes);
    return list;
}

// The second name is empty when the path does not exist; namesDevice skips it.
QList<QByteArray> deviceNames(const std::string &device)
{
    const QByteArray given = QByteArray::fromStdString(device);
    // A link such as /dev/disk/by-label/... names the node it resolves to.
    return {given, QFile::encodeName(QFileInfo(QFile::decodeName(given)).canonicalFilePath())};
}

bool namesDevice(const QVariantMap &block, const QList<QByteArray> &names)
{
    QList<QByteArray> known = bytestrings(block.value(QStringLiteral("Symlinks")));
    known << bytestring(block.value(QStringLiteral("Device")))
          << bytestring(block.value(QStringLiteral("PreferredDevice")));
    // Without the empty check, an empty name would match any object that lacks Device or
    // PreferredDevice, as those read as empty here.
    return std::any_of(names.begin(), names.end(), [&](const QByteArray &name) {
        return !name.isEmpty() && known.contains(name);
    });
}

QString objectPath(const QVariant &value)
{
    const QString path = value.value<QDBusObjectPath>().path();
    return path.isEmpty() ? QStringLiteral("/") : path;
}

} // namespace platform::udisks
