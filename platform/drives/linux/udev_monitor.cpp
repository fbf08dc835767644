// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/linux/udev_monitor.h"

#include <libudev.h>

namespace platform {

// Owns a libudev context and a netlink monitor for block devices, where a null monitor stands for
// any failed setup: fd() then gives -1 and takeEvents() false. takeEvents() empties the socket
// that fd() lets a caller poll.
void UdevMonitor::Release::operator()(udev *u) const
{
    udev_unref(u);
}

void UdevMonitor::Release::operator()(udev_monitor *m) const
{
    udev_monitor_unref(m);
}

UdevMonitor::UdevMonitor(Source source) : m_udev(udev_new())
{
    if (!m_udev)
        return;
    m_monitor.reset(
        udev_monitor_new_from_netlink(m_udev.get(), source == Source::Udev ? "udev" : "kernel"));
    // The filter has to be added before receiving is enabled, which is when libudev puts it on the
    // socket.
    if (m_monitor &&
        (udev_monitor_filter_add_match_subsystem_devtype(m_monitor.get(), "block", nullptr) < 0 ||
         udev_monitor_enable_receiving(m_monitor.get()) < 0))
        m_monitor.reset();
}

UdevMonitor::~UdevMonitor() = default;

int UdevMonitor::fd() const
{
    return m_monitor ? udev_monitor_get_fd(m_monitor.get()) : -1;
}

bool UdevMonitor::takeEvents()
{
    if (!m_monitor)
        return false;
    bool block = false;
    // The monitor's socket does not block: this ends once nothing waits.
    while (udev_device *d = udev_monitor_receive_device(m_monitor.get())) {
        block = true;
        // Each received device is a reference of ours to give back.
        udev_device_unref(d);
    }
    return block;
}

} // namespace platform
