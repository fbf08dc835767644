// SPDX-License-Identifier: GPL-3.0-or-later
// udev gives a volume its label escaped; the label can end up in a path
// (/dev/disk/by-label), so the decoder must undo exactly udev's escapes.
#include "fuzz_check.h"
#include "platform/drives/linux/udev_escapes.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// How udev writes a byte it will not keep as it is.
std::string escapeEveryByte(std::string_view text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out += "\\x";
        out += digits[u >> 4];
        out += digits[u & 15];
    }
    return out;
}

void checkDecode(std::string_view text)
{
    const std::string out = platform::decodeUdevEscapes(text);
    FUZZ_CHECK(out.size() <= text.size());
    if (text.find('\\') == std::string_view::npos)
        FUZZ_CHECK(out == text);
    FUZZ_CHECK(platform::decodeUdevEscapes(escapeEveryByte(text)) == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    checkDecode(text);
    return 0;
}
