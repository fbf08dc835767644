// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/shell_names.h"

namespace platform {

// Walks a double-NUL list in place: each step skips a name and its NUL, an empty name ends the
// list, and the views point into the caller's buffer.
std::optional<std::string_view> nextName(const char *&at)
{
    if (*at == '\0')
        return std::nullopt;
    const std::string_view name(at);
    at += name.size() + 1;
    return name;
}

std::vector<std::string_view> allNames(const char *list)
{
    std::vector<std::string_view> names;
    if (!list)
        return names;
    while (const auto name = nextName(list))
        names.push_back(*name);
    return names;
}

} // namespace platform
