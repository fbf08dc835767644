// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/new_mount_watch.h"

#include "platform/base/logging.h"
#include "platform/base/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

NewMountWatch::NewMountWatch(const std::string &mountinfo, dev_t device,
                             std::function<bool(const MountEntry &)> found)
    : m_device(device), m_found(std::move(found)),
      m_table(::open(mountinfo.c_str(), O_RDONLY | O_CLOEXEC)),
      m_stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!m_table || !m_stop)
        return;
    // Read after the table was opened: a change between the two is flagged
    // on it, and looked at again.
    m_before = deviceMounts();
    m_thread = std::thread([this] { watch(); });
}

NewMountWatch::~NewMountWatch()
{
    if (!m_thread.joinable())
        return;
    const std::uint64_t one = 1;
    while (::write(m_stop.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    m_thread.join();
}

std::vector<MountEntry> NewMountWatch::deviceMounts() const
{
    // Read again through the open table: the fewer calls, the sooner the
    // mount is named.
    const bool rewound = ::lseek(m_table.get(), 0, SEEK_SET) == 0;
    std::vector<MountEntry> mounts =
        parseMountInfo(rewound ? readText(m_table.get()).value_or(std::string()) : std::string());
    std::erase_if(mounts, [&](const MountEntry &m) { return m.device != m_device; });
    return mounts;
}

void NewMountWatch::watch()
{
    const auto known = [&](const MountEntry &m) {
        return std::any_of(m_before.begin(), m_before.end(), [&](const MountEntry &b) {
            return b.mountId == m.mountId && b.mountPoint == m.mountPoint;
        });
    };
    for (;;) {
        pollfd fds[2] = {{m_table.get(), POLLPRI, 0}, {m_stop.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            // The record then waits for udisks2's answer to name the mount.
            qCWarning(lcDrives, "cannot watch the mount table for the new mount: %s",
                      std::strerror(errno));
            return;
        }
        if (fds[1].revents || !(fds[0].revents & (POLLPRI | POLLERR)))
            return;
        // The latest first: a mount stacked on another is the newer.
        const std::vector<MountEntry> now = deviceMounts();
        for (auto m = now.rbegin(); m != now.rend(); ++m) {
            if (!known(*m) && m_found(*m))
                return;
        }
    }
}

} // namespace platform
