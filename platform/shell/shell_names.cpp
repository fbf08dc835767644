// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/shell_names.h"

namespace platform {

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

std::string joined(const ShellPath &path, std::string_view name)
{
    std::string rel;
    for (const auto &folder : path.folders)
        rel += folder + '/';
    return rel += name;
}

std::string shellFolderName(char letter, const std::vector<std::string> &folders)
{
    std::string name{letter, ':'};
    for (const auto &folder : folders)
        name += '\\' + folder;
    if (folders.empty())
        name += '\\';
    return name;
}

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
