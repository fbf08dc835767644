// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A udisks2 stand-in answering from a thread of its own, so that the client
// under test may block on its calls on the test's thread.

#include "tests/support/private_bus.h"
#include "tests/support/udisks_stand_in.h"

#include <QThread>

class StandInServer
{
public:
    // The stand-in answers on a connection of its own, named `name`, from now
    // until the object goes; its service name goes with the connection.
    StandInServer(UdisksStandIn &standIn, PrivateBus &bus, const QString &name) : m_name(name)
    {
        if (!standIn.serveOn(bus.connect(name)))
            return;
        standIn.moveToThread(&m_thread);
        m_thread.start();
        m_ok = true;
    }
    ~StandInServer()
    {
        m_thread.quit();
        m_thread.wait();
        QDBusConnection::disconnectFromBus(m_name);
    }
    StandInServer(const StandInServer &) = delete;
    StandInServer &operator=(const StandInServer &) = delete;

    bool ok() const { return m_ok; }

private:
    QString m_name;
    QThread m_thread;
    bool m_ok = false;
};
