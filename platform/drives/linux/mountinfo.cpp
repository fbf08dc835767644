// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/linux/mountinfo.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <sys/sysmacros.h>

namespace platform {
namespace {

// Turns the text of a mountinfo file into MountEntry records and tells network filesystem types
// from others. parseMountInfo cuts the text into lines and each line into fields, checks the
// numbers, and only then unescapes the text fields, because a blank decoded earlier would split a
// field in two. The fields are views into the caller's text, while the finished entries own their
// strings.
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        // The last field has no blank after it: the search gives npos, which min turns into the
        // line's length, and pos then ends past it.
        const std::size_t end = std::min(line.find(' ', pos), line.size());
        if (end > pos)
            fields.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return fields;
}

// The whole text must be the number, so "12a" and an empty text both fail.
template<typename T> bool parseNumber(std::string_view text, T &value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parseDevice(std::string_view text, dev_t &device)
{
    const std::size_t colon = text.find(':');
    unsigned major = 0;
    unsigned minor = 0;
    if (colon == std::string_view::npos || !parseNumber(text.substr(0, colon), major) ||
        !parseNumber(text.substr(colon + 1), minor))
        return false;
    device = makedev(major, minor);
    return true;
}

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

} // namespace

std::string unescapeMountField(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The first digit stops at 3 because "\377" is 255, the largest byte. "\040" gives 0 * 64
        // + 4 * 8 + 0 = 32, a blank. A backslash without three such digits is kept as it is.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            // With the loop's own step this passes all four characters, so a decoded backslash
            // never starts another escape: "\134040" becomes the text "\040".
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<MountEntry> parseMountInfo(std::string_view text)
{
    std::vector<MountEntry> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const auto fields = splitFields(text.substr(pos, end - pos));
        // Moved on before the checks, so that each continue below goes to the next line.
        pos = end + 1;
        // Six fixed fields, optional tags, then "-" and the filesystem's type and source.
        if (fields.size() < 9)
            continue;
        // The number of tags varies, so the dash has to be searched for. Without tags it is field
        // 6, with the type and source at 7 and 8.
        const auto dash = std::find(fields.begin() + 6, fields.end(), "-");
        if (fields.end() - dash < 3)
            continue;
        MountEntry e;
        if (!parseNumber(fields[0], e.mountId) || !parseDevice(fields[2], e.device))
            continue;
        e.root = unescapeMountField(fields[3]);
        e.mountPoint = unescapeMountField(fields[4]);
        e.fsType = unescapeMountField(dash[1]);
        e.source = unescapeMountField(dash[2]);
        entries.push_back(std::move(e));
    }
    return entries;
}

bool isNetworkFilesystem(std::string_view fsType)
{
    static constexpr std::array<std::string_view, 14> kernel = {
        "nfs", "nfs4",     "cifs", "smb3",   "smbfs",     "ncpfs", "9p",
        "afs", "virtiofs", "ceph", "lustre", "glusterfs", "davfs", "sshfs"};
    // Userspace network filesystems mount as fuse.<program>.
    static constexpr std::array<std::string_view, 12> fuse = {
        "sshfs",   "rclone",    "s3fs",     "curlftpfs", "davfs",     "davfs2",
        "gcsfuse", "glusterfs", "smbnetfs", "goofys",    "ceph-fuse", "juicefs"};
    if (std::find(kernel.begin(), kernel.end(), fsType) != kernel.end())
        return true;
    // The dot matters: "fuse.sshfs" is looked up as "sshfs", while "fuseblk" does not match.
    constexpr std::string_view prefix = "fuse.";
    return fsType.starts_with(prefix) &&
           std::find(fuse.begin(), fuse.end(), fsType.substr(prefix.size())) != fuse.end();
}

} // namespace platform
