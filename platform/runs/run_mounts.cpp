// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runs/run_mounts.h"

#include "platform/runs/shell_path.h"

namespace platform {

// Asks the mounter once per drive letter, however many names share it, and keeps each mount until
// undo(); a refusal that gives a reason is filed under its drive.
void RunMounts::make(const std::vector<std::string> &names)
{
    if (!m_mount)
        return;
    for (const std::string &name : names) {
        const auto path = parseShellPath(name);
        if (!path || m_seen.find(path->letter) != std::string::npos)
            continue;
        // Noted before the attempt, so a drive that was refused is not tried again for the next
        // name.
        m_seen += path->letter;
        std::string refusal;
        if (auto mount = m_mount(path->letter, refusal))
            m_made.push_back(std::move(mount));
        else if (!refusal.empty())
            m_refusals[{path->letter, ':'}] = refusal;
    }
}

} // namespace platform
