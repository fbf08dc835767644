// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/udisks/udisks_watch.h"

#include "platform/udisks/udisks_names.h"

#include <QDBusArgument>
#include <QVariantMap>

namespace platform {
namespace {

using namespace udisks;

// Subscribes to three udisks2 signals and boils them down to one signal, changed, which carries no
// details: a listener has to read the drives again to learn what is different. Objects that come
// or go arrive at objectsChanged and property changes at propertiesChanged, and each slot drops
// the messages that do not touch a block device, a filesystem or its mount points.
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

UdisksWatch::UdisksWatch(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    // The slot takes the whole message, so it can serve both signals although their arguments
    // differ in type.
    const bool added =
        m_bus.connect(Service, Root, ObjectManager, QStringLiteral("InterfacesAdded"), this,
                      SLOT(objectsChanged(QDBusMessage)));
    const bool removed =
        m_bus.connect(Service, Root, ObjectManager, QStringLiteral("InterfacesRemoved"), this,
                      SLOT(objectsChanged(QDBusMessage)));
    // Any object's: udisks2 has one per block device.
    const bool mounts = m_bus.connect(Service, QString(), Properties,
                                      QStringLiteral("PropertiesChanged"), {FilesystemInterface},
                                      QString(), this, SLOT(propertiesChanged(QDBusMessage)));
    // One failed subscription makes watching() false, though those that succeeded stay connected
    // and still lead to changed().
    m_watching = added && removed && mounts;
}

UdisksWatch::~UdisksWatch() = default;

void UdisksWatch::objectsChanged(const QDBusMessage &message)
{
    // An object's path and the interfaces it gained or lost: only a block
    // device or its filesystem changes the drives.
    if (message.arguments().size() < 2)
        return;
    const QVariant interfaces = message.arguments().at(1);
    QStringList names;
    // InterfacesRemoved lists bare names, which Qt hands over as a string list. InterfacesAdded
    // maps each name to its properties and has to be read entry by entry.
    if (message.member() == QLatin1String("InterfacesRemoved")) {
        names = interfaces.toStringList();
    } else if (interfaces.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = interfaces.value<QDBusArgument>();
        arg.beginMap();
        while (!arg.atEnd()) {
            QString name;
            // The properties are read only to get past them; the names alone decide.
            QVariantMap properties;
            arg.beginMapEntry();
            arg >> name >> properties;
            arg.endMapEntry();
            names << name;
        }
        arg.endMap();
    }
    if (names.contains(BlockInterface) || names.contains(FilesystemInterface))
        emit changed();
}

// The arguments are the interface, the changed values and the names of properties announced
// without a value. MountPoints counts in either place. The interface needs no check here, as the
// subscription already filters on it.
void UdisksWatch::propertiesChanged(const QDBusMessage &message)
{
    if (message.arguments().size() < 2 || !message.arguments().at(1).canConvert<QDBusArgument>())
        return;
    const QVariantMap changedProperties = qdbus_cast<QVariantMap>(message.arguments().at(1));
    const QStringList invalidated =
        message.arguments().size() > 2 ? message.arguments().at(2).toStringList() : QStringList();
    const QString mountPoints = QStringLiteral("MountPoints");
    if (changedProperties.contains(mountPoints) || invalidated.contains(mountPoints))
        emit changed();
}

} // namespace platform
