// SPDX-License-Identifier: GPL-3.0-or-later
// A shell name becomes a host path under a drive's root: no component it
// yields may climb out of that root or name anything but one entry in it.
#include "fuzz_check.h"
#include "platform/runs/shell_path.h"

#include <cstdint>
#include <string>

namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void checkComponent(const std::string &part)
{
    FUZZ_CHECK(!part.empty());
    FUZZ_CHECK(part != "." && part != "..");
    FUZZ_CHECK(part.find('/') == std::string::npos);
    FUZZ_CHECK(part.find('\\') == std::string::npos);
    FUZZ_CHECK(part.find('\0') == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view name(reinterpret_cast<const char *>(data), size);
    const auto path = platform::parseShellPath(name);
    if (!path)
        return 0;
    FUZZ_CHECK(name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':');
    FUZZ_CHECK(path->letter >= 'A' && path->letter <= 'Z');
    FUZZ_CHECK((path->letter | 0x20) == (name[0] | 0x20));
    for (const std::string &folder : path->folders) {
        checkComponent(folder);
        FUZZ_CHECK(folder.find_first_of("*?") == std::string::npos);
    }
    if (path->name.empty())
        FUZZ_CHECK(path->folders.empty());
    else
        checkComponent(path->name);

    // Written back in its canonical form, the name reads as the same path.
    std::string canonical{path->letter, ':'};
    for (const std::string &folder : path->folders)
        canonical += '\\' + folder;
    if (!path->name.empty())
        canonical += '\\' + path->name;
    FUZZ_CHECK(platform::parseShellPath(canonical) == path);
    return 0;
}
