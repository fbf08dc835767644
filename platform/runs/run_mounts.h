// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Mounts a drive that a run needs and has no mount (see DriveTable::mountForUse).
using DriveMounter = std::function<std::unique_ptr<DriveMount>(char letter, std::string &refusal)>;

// The mounts one run makes for the drives it needs, on its worker: made
// before anything else is looked at, undone once the run is over.
class RunMounts
{
public:
    // mount: none for a run that mounts nothing.
    explicit RunMounts(DriveMounter mount) : m_mount(std::move(mount)) {}

    // Mounts the drive of each name that has none, once per letter.
    void make(const std::vector<std::string> &names);
    void undo() { m_made.clear(); }

    // By drive ("E:"): why it is still without a mount.
    const std::map<std::string, std::string> &refusals() const { return m_refusals; }

private:
    DriveMounter m_mount;
    std::string m_seen;
    std::vector<std::unique_ptr<DriveMount>> m_made;
    std::map<std::string, std::string> m_refusals;
};

} // namespace platform
