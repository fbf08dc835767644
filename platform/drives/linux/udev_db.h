#pragma once

#include <map>
#include <string>
#include <string_view>

namespace platform {

// The properties ("E:KEY=VALUE" lines) of one udev database record.
std::map<std::string, std::string> parseUdevRecord(std::string_view text);

// Undoes udev's "\x20" escapes, as in ID_FS_LABEL_ENC and /dev/disk/by-label names.
std::string decodeUdevEscapes(std::string_view text);

} // namespace platform
