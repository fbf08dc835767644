// SPDX-License-Identifier: GPL-3.0-or-later
// Mount tables decide which folder is a drive's root and which folders belong
// to another filesystem, so their parser must read back exactly what the
// kernel wrote and must never let one damaged line spill into the next.
#include "fuzz_check.h"
#include "platform/drives/linux/mountinfo.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <sys/sysmacros.h>

namespace {

// How the kernel writes a path field in mountinfo.
std::string escapeLikeKernel(std::string_view field)
{
    static const char digits[] = "01234567";
    std::string out;
    for (const char c : field) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            const auto u = static_cast<unsigned char>(c);
            out += '\\';
            out += digits[u >> 6];
            out += digits[(u >> 3) & 7];
            out += digits[u & 7];
        } else {
            out += c;
        }
    }
    return out;
}

void checkUnescape(std::string_view field)
{
    const std::string out = platform::unescapeMountField(field);
    FUZZ_CHECK(out.size() <= field.size());
    if (field.find('\\') == std::string_view::npos)
        FUZZ_CHECK(out == field);
    FUZZ_CHECK(platform::unescapeMountField(escapeLikeKernel(field)) == field);
}

void checkTable(std::string_view text)
{
    const auto entries = platform::parseMountInfo(text);
    FUZZ_CHECK(entries.size() <= std::size_t(std::count(text.begin(), text.end(), '\n')) + 1);
    for (const auto &e : entries) {
        FUZZ_CHECK(!e.root.empty() && !e.mountPoint.empty());
        FUZZ_CHECK(!e.fsType.empty() && !e.source.empty());
        FUZZ_CHECK(e.mountPoint.size() <= text.size());
    }
}

// A mount whose path fields hold the input, written as the kernel writes them.
void checkRoundTrip(std::string_view text)
{
    if (text.empty())
        return;
    const std::string field = escapeLikeKernel(text);
    const std::string line = "36 35 8:17 " + field + ' ' + field +
                             " rw,nosuid shared:7 master:1 - vfat " + field + " rw,fmask=0022\n";
    for (const std::string &table : {line, std::string(text) + '\n' + line}) {
        const auto entries = platform::parseMountInfo(table);
        FUZZ_CHECK(!entries.empty());
        const auto &e = entries.back();
        FUZZ_CHECK(e.mountId == 36);
        FUZZ_CHECK(e.device == makedev(8, 17));
        FUZZ_CHECK(e.root == text);
        FUZZ_CHECK(e.mountPoint == text);
        FUZZ_CHECK(e.fsType == "vfat");
        FUZZ_CHECK(e.source == text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    checkUnescape(text);
    checkTable(text);
    checkRoundTrip(text);
    return 0;
}
