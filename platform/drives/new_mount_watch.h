// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/unique_fd.h"
#include "platform/drives/linux/mountinfo.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace platform {

// Watches the mount table, on a thread of its own, for a mount of `device`
// that it did not show when the watch began, and hands each such mount to
// `found` there the moment the kernel flags the table (POLLPRI), until
// `found` takes one or the watch ends. Begun before a mount is asked for, it
// sees the mount appear while the call that asked for it still waits.
class NewMountWatch
{
public:
    NewMountWatch(const std::string &mountinfo, dev_t device,
                  std::function<bool(const MountEntry &)> found);
    // `found` is not called once this returns.
    ~NewMountWatch();

    NewMountWatch(const NewMountWatch &) = delete;
    NewMountWatch &operator=(const NewMountWatch &) = delete;

private:
    std::vector<MountEntry> deviceMounts() const;
    void watch();

    dev_t m_device;
    std::function<bool(const MountEntry &)> m_found;
    UniqueFd m_table;
    UniqueFd m_stop;
    std::vector<MountEntry> m_before;
    std::thread m_thread;
};

} // namespace platform
