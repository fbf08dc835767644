#pragma once

#include <string>

namespace platform {

// Sets (an empty label clears) the label of the filesystem on a block device:
// through udisks2 on the system bus where it offers the device, else with the
// filesystem's own label tool. True only when the label is now what was asked.
bool setVolumeLabel(const std::string &device, const std::string &fsType,
                    const std::string &label);

} // namespace platform
