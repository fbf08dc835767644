// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace platform {

// True when the name holds a wildcard character the shell expands.
bool hasWildcard(std::string_view name);

// The shell's wildcard match of one name (bytes, not necessarily UTF-8):
// '*' stands for any run of bytes, '?' for one byte, letters match without
// regard to ASCII case, and a trailing ".*" also matches a name without any
// extension, so "*.*" matches every name. A leading dot is an ordinary byte.
bool matchesWildcard(std::string_view pattern, std::string_view name);

} // namespace platform
