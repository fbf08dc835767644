// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>
#include <thread>

namespace platform {

// The desktop's session bus, connected to on a thread of its own: the first
// connection waits for the bus daemon's answer, which a stuck daemon never
// gives, and the thread that asks goes on meanwhile.
class SessionBusLink
{
public:
    using Ready = std::function<void(const QDBusConnection &bus)>;

    SessionBusLink() = default;
    // Waits for a connection under way; what waits for it is not called.
    ~SessionBusLink();
    SessionBusLink(const SessionBusLink &) = delete;
    SessionBusLink &operator=(const SessionBusLink &) = delete;

    // `ready` runs on the thread of `receiver` (which outlives this object)
    // with the bus, connected or not: at once where the connection was made
    // before, else once it is.
    void whenConnected(QObject *receiver, Ready ready);

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace platform
