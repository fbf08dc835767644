// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// The next name of a double-NUL list, advancing `at`; no value at the end.
std::optional<std::string_view> nextName(const char *&at);

// All names of a double-NUL list; a null list has none.
std::vector<std::string_view> allNames(const char *list);

} // namespace platform
