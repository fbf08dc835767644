// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/linux/udev_escapes.h"

namespace platform {
namespace {

// Copies text in one pass from left to right, turning a backslash, x and two hex digits into the
// single byte they name; a sequence cut short or with other digits stays as it is.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string decodeUdevEscapes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const int high = hexValue(text[i + 2]);
            const int low = hexValue(text[i + 3]);
            if (high >= 0 && low >= 0) {
                // "\x20" gives 2 * 16 + 0 = 32, a space. Decoded bytes are not looked at again, so
                // "\x5cx20" becomes the text "\x20".
                out += static_cast<char>(high * 16 + low);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace platform
