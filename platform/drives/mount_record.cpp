// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/mount_record.h"

#include "platform/base/text_file.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#ifndef STATX_MNT_ID_UNIQUE
// Keeps a text record of one mount and later tells whether that very mount still stands. A record
// starts as pending, with only the device and the boot, and gains the mount point and both mount
// IDs once the mount is found in the table. recordText and parseMountRecord are the two directions
// of one format and must change together. mountsNow collects the present state of the system, and
// recordOfMount, stillMounted and deviceMounted judge by that alone, without reading anything
// themselves.
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

namespace platform {
namespace {

// A record of the first kind had no pending state; read as none, its mount stays.
constexpr std::string_view kFirstLine = "brelvox mount record 2";

// Blanks and line ends in a path would end its field; escaped as mountinfo does.
std::string escaped(const std::string &text)
{
    // "/mnt/My Disk" becomes "/mnt/My\040Disk". The backslash is escaped too, so a path that
    // really contains "\040" is written as "\134040" and comes back unchanged.
    std::string out;
    for (const char c : text) {
        switch (c) {
        case ' ':
            out += "\\040";
            break;
        case '\t':
            out += "\\011";
            break;
        case '\n':
            out += "\\012";
            break;
        case '\\':
            out += "\\134";
            break;
        default:
            out += c;
        }
    }
    return out;
}

template<typename T> bool parseNumber(std::string_view text, T &value)
{
    // The whole text has to be the number. On failure value may already hold the leading digits,
    // as 12 from "12x", so callers must go by the result.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

} // namespace

MountRecord pendingRecord(const std::string &device, dev_t deviceNumber, const std::string &bootId)
{
    MountRecord record;
    record.device = device;
    record.deviceNumber = deviceNumber;
    record.bootId = bootId;
    record.state = MountState::Pending;
    return record;
}

// One "key value" pair to a line after the heading, for example "number 8:17". A pending record
// ends after its state, since the parser refuses one that names a mount.
std::string recordText(const MountRecord &record)
{
    std::string text = std::string(kFirstLine) + "\nboot " + record.bootId + "\ndevice " +
                       escaped(record.device) + "\nnumber " +
                       std::to_string(major(record.deviceNumber)) + ':' +
                       std::to_string(minor(record.deviceNumber)) + '\n';
    if (record.state == MountState::Pending)
        return text + "state pending\n";
    return text + (record.state == MountState::Sighted ? "state sighted" : "state mounted") +
           "\npoint " + escaped(record.mountPoint) + "\nmount " + std::to_string(record.mountId) +
           "\nunique " + std::to_string(record.uniqueId) + '\n';
}

// Strict on purpose of the checks that follow: an unknown key, a line without a blank or a
// malformed number rejects the whole record, not just that line. Keys may come in any order after
// the heading, and a repeated key overwrites the earlier value.
std::optional<MountRecord> parseMountRecord(std::string_view text)
{
    MountRecord record;
    bool boot = false, device = false, number = false, state = false;
    bool point = false, mount = false, unique = false;
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        // The last line may lack its line end: find then gives npos, which min cuts to the text's
        // size, and pos moves past the end to stop the loop.
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (first) {
            if (line != kFirstLine)
                return std::nullopt;
            first = false;
            continue;
        }
        // Only the first blank separates; any later one belongs to the value.
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line.substr(0, blank);
        const std::string_view value = line.substr(blank + 1);
        if (key == "boot" && !value.empty()) {
            record.bootId = std::string(value);
            boot = true;
        } else if (key == "device" && !value.empty()) {
            record.device = unescapeMountField(value);
            device = true;
        } else if (key == "number") {
            const std::size_t colon = value.find(':');
            unsigned maj = 0, min = 0;
            if (colon == std::string_view::npos || !parseNumber(value.substr(0, colon), maj) ||
                !parseNumber(value.substr(colon + 1), min))
                return std::nullopt;
            record.deviceNumber = makedev(maj, min);
            number = true;
        } else if (key == "state" &&
                   (value == "pending" || value == "sighted" || value == "mounted")) {
            record.state = value == "pending"   ? MountState::Pending
                           : value == "sighted" ? MountState::Sighted
                                                : MountState::Mounted;
            state = true;
        } else if (key == "point" && !value.empty()) {
            record.mountPoint = unescapeMountField(value);
            point = true;
        } else if (key == "mount") {
            if (!parseNumber(value, record.mountId))
                return std::nullopt;
            mount = true;
        } else if (key == "unique") {
            if (!parseNumber(value, record.uniqueId))
                return std::nullopt;
            unique = true;
        } else {
            return std::nullopt;
        }
    }
    // Empty text also ends here, as the loop never ran and no field was seen.
    if (!(boot && device && number && state))
        return std::nullopt;
    // A pending record names no mount; the others name all of it.
    const bool named = point && mount && unique;
    if (record.state == MountState::Pending ? (point || mount || unique) : !named)
        return std::nullopt;
    return record;
}

MountRecord sightedRecord(const MountRecord &pending, const MountEntry &mount,
                          std::uint64_t uniqueId)
{
    MountRecord record = pending;
    record.state = MountState::Sighted;
    record.mountPoint = mount.mountPoint;
    record.mountId = mount.mountId;
    record.uniqueId = uniqueId;
    return record;
}

std::optional<MountRecord> recordOfMount(const std::string &device, dev_t deviceNumber,
                                         const std::string &mountPoint, const MountsNow &now)
{
    // Zero is refused before the comparison, so two unknown device numbers cannot pass for a
    // match. The node must still lead to the device that was mounted.
    if (now.bootId.empty() || device.empty() || deviceNumber == 0 || now.node != deviceNumber)
        return std::nullopt;
    // The latest of several (one stacked on another) is the one just made.
    const auto found = std::find_if(now.table.rbegin(), now.table.rend(), [&](const MountEntry &m) {
        return m.device == deviceNumber && m.mountPoint == mountPoint;
    });
    if (found == now.table.rend())
        return std::nullopt;
    // The unique ID is taken from now as it stands, so now must have been gathered for this same
    // mountPoint. It may be zero; stillMounted then never confirms the record.
    MountRecord record =
        sightedRecord(pendingRecord(device, deviceNumber, now.bootId), *found, now.uniqueId);
    record.state = MountState::Mounted;
    return record;
}

bool stillMounted(const MountRecord &record, const MountsNow &now)
{
    // A number, a point or a node alone can stand for someone else's mount by
    // now; the old number is given again to the next mount made. Only the
    // unique ID tells this mount from one made since at the same place.
    if (record.state != MountState::Mounted || record.uniqueId == 0 ||
        now.uniqueId != record.uniqueId)
        return false;
    // Mount IDs and device numbers are handed out afresh at each boot, so a record from another
    // boot proves nothing. An unknown boot ID or node counts as not mounted.
    if (now.bootId.empty() || record.bootId != now.bootId || now.node == 0 ||
        now.node != record.deviceNumber)
        return false;
    // The mount at the point must also still be the recorded one in the table, with ID, device and
    // place all on the same line.
    return std::any_of(now.table.begin(), now.table.end(), [&](const MountEntry &m) {
        return m.mountId == record.mountId && m.device == record.deviceNumber &&
               m.mountPoint == record.mountPoint;
    });
}

// A weaker question than stillMounted: whether the device is mounted anywhere at all in the
// recorded boot, by whomever. It looks at neither the state nor the mount IDs, so it also serves
// for pending records.
bool deviceMounted(const MountRecord &record, const MountsNow &now)
{
    return !now.bootId.empty() && record.bootId == now.bootId &&
           std::any_of(now.table.begin(), now.table.end(),
                       [&](const MountEntry &m) { return m.device == record.deviceNumber; });
}

std::uint64_t uniqueMountId(const MountLook &look, const std::string &mountPoint)
{
    // Not entering what is mounted there, nor mounting anything on the way.
    struct statx stx = {};
    // The kernel reports in stx_mask which fields it filled in. One that does not know the unique
    // ID can succeed without it, so the bit is tested before stx_mnt_id is used.
    if (look.uniqueIds && !mountPoint.empty() &&
        ::statx(AT_FDCWD, mountPoint.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_MNT_ID_UNIQUE, &stx) == 0 &&
        (stx.stx_mask & STATX_MNT_ID_UNIQUE))
        return stx.stx_mnt_id;
    // Zero stands for "not known", and stillMounted refuses it.
    return 0;
}

MountsNow mountsNow(const MountLook &look, const std::string &node, const std::string &mountPoint)
{
    MountsNow now;
    // An unreadable table is treated as an empty one, in which no mount is found.
    now.table = parseMountInfo(readTextFile(look.mountinfo).value_or(std::string()));
    now.bootId = readFirstLine("/proc/sys/kernel/random/boot_id");
    struct stat st = {};
    // stat follows symbolic links, so a link under /dev/disk gives the number of the device it
    // leads to. st_rdev is taken from block devices only.
    if (!node.empty() && ::stat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
        now.node = st.st_rdev;
    now.uniqueId = uniqueMountId(look, mountPoint);
    return now;
}

} // namespace platform
