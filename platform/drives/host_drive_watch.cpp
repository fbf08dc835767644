// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/host_drive_watch.h"

#include "platform/udisks/udisks_watch.h"

#include <QDBusConnection>
#include <QSocketNotifier>

#include <fcntl.h>

namespace platform {

HostDriveWatch::HostDriveWatch(const std::string &mountinfo, std::function<void()> changed)
    : m_changed(std::move(changed)), m_mountTable(::open(mountinfo.c_str(), O_RDONLY | O_CLOEXEC))
{
    // The kernel marks an open mount table with POLLPRI once a mount or an
    // unmount has changed it.
    if (m_mountTable)
        listen(m_mountTable.get(), QSocketNotifier::Exception, [] { return true; });
    listen(m_kernel.fd(), QSocketNotifier::Read, [this] { return m_kernel.takeEvents(); });
    listen(m_udev.fd(), QSocketNotifier::Read, [this] { return m_udev.takeEvents(); });
    m_udisks = new UdisksWatch(QDBusConnection::systemBus(), this);
    connect(m_udisks, &UdisksWatch::changed, this, [this] { m_changed(); });
}

HostDriveWatch::~HostDriveWatch() = default;

void HostDriveWatch::listen(int fd, int type, std::function<bool()> take)
{
    if (fd < 0)
        return;
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Type(type), this);
    connect(notifier, &QSocketNotifier::activated, this, [this, take = std::move(take)] {
        // What woke the notifier is taken first, so it is not told twice.
        if (take())
            m_changed();
    });
}

} // namespace platform
