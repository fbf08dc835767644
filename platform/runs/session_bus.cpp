// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runs/session_bus.h"

#include <optional>
#include <vector>

namespace platform {

// Touched on the receiver's thread only.
struct SessionBusLink::State
{
    std::optional<QDBusConnection> bus;
    std::vector<Ready> waiting;
};

SessionBusLink::~SessionBusLink()
{
    // The queued delivery holds its own reference to the state and may still run after this object
    // is gone; it then finds an empty list.
    if (m_thread.joinable())
        m_thread.join();
    if (m_state)
        m_state->waiting.clear();
}

void SessionBusLink::whenConnected(QObject *receiver, Ready ready)
{
    if (!m_state)
        m_state = std::make_shared<State>();
    if (m_state->bus) {
        ready(*m_state->bus);
        return;
    }
    m_state->waiting.push_back(std::move(ready));
    // A joinable thread means the bus was asked for already; its delivery also serves what joined
    // the list since.
    if (m_thread.joinable())
        return;
    m_thread = std::thread([state = m_state, receiver] {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        QMetaObject::invokeMethod(
            receiver,
            [state, bus] {
                state->bus = bus;
                // With the bus set first, a callback that calls whenConnected again is answered at
                // once.
                for (const Ready &ready : std::exchange(state->waiting, {}))
                    ready(bus);
            },
            Qt::QueuedConnection);
    });
}

} // namespace platform
