// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"
#include "platform/drives/linux/udev_monitor.h"

#include <QObject>

#include <functional>
#include <string>

class QSocketNotifier;

namespace platform {

class UdisksWatch;

// Everything that tells of a change to the machine's drives: the mount
// table, the kernel's and udev's block device events, and udisks2 where the
// system bus has it.
class HostDriveWatch : public QObject, public DriveWatch
{
    Q_OBJECT
public:
    HostDriveWatch(const std::string &mountinfo, std::function<void()> changed);
    ~HostDriveWatch() override;

private:
    void listen(int fd, int type, std::function<bool()> take);

    std::function<void()> m_changed;
    UniqueFd m_mountTable;
    UdevMonitor m_kernel{UdevMonitor::Source::Kernel};
    UdevMonitor m_udev{UdevMonitor::Source::Udev};
    UdisksWatch *m_udisks = nullptr;
};

} // namespace platform
