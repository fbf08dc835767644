// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Undoes udev's "\x20" escapes, as in ID_FS_LABEL_ENC and /dev/disk/by-label names.
std::string decodeUdevEscapes(std::string_view text);

} // namespace platform
