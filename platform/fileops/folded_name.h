// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A name as a target blind to case may take it: case-folded and decomposed
// where it is UTF-8 (casefold ext4 and exFAT fold so), ASCII letters lowered
// where it is not. Two names with the same folded form may be one entry there.
std::string foldedName(std::string_view name);

} // namespace platform
