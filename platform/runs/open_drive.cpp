// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runs/open_drive.h"

namespace platform {

// Opens a drive's root and reads the identity from that same descriptor; no value comes back if
// either step fails.
std::optional<OpenDrive> openDrive(const DriveTable &drives, char letter)
{
    UniqueFd root = drives.openRoot(letter);
    if (!root)
        return std::nullopt;
    const auto identity = identityOf(root.get());
    if (!identity)
        return std::nullopt;
    return OpenDrive{std::move(root), *identity};
}

} // namespace platform
