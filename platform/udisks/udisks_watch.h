// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

namespace platform {

// Tells of the changes udisks2 announces to drives: a block device or a
// filesystem that comes or goes, a filesystem mounted or unmounted.
class UdisksWatch : public QObject
{
    Q_OBJECT
public:
    explicit UdisksWatch(QDBusConnection bus, QObject *parent = nullptr);
    ~UdisksWatch() override;

    // Whether the bus took the subscriptions; without a bus nothing is told.
    bool watching() const { return m_watching; }

signals:
    void changed();

private slots:
    void objectsChanged(const QDBusMessage &message);
    void propertiesChanged(const QDBusMessage &message);

private:
    QDBusConnection m_bus;
    bool m_watching = false;
};

} // namespace platform
