// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/drive_table.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {
namespace {

std::int64_t bornAt(const struct statx &st)
{
    // Whole nanoseconds, the unit of Drive::rootBorn: 2 s and 5 ns give 2000000005.
    return std::int64_t(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec;
}

} // namespace

UniqueFd DriveTable::openRoot(char letter) const
{
    const auto d = drive(letter);
    return d ? openRootOf(*d) : UniqueFd();
}

UniqueFd openRootOf(const Drive &drive)
{
    if (drive.root.empty())
        return {};
    UniqueFd fd(::open(drive.root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct statx st = {};
    // The empty path makes statx look at the open descriptor itself, so the folder checked is the
    // one handed back even if the path is swapped meanwhile.
    if (!fd || ::statx(fd.get(), "", AT_EMPTY_PATH, kRootIdentityMask, &st) != 0 ||
        !isGivenRoot(drive, st))
        return {};
    return fd;
}

bool isGivenRoot(const Drive &drive, const struct statx &st)
{
    if (!(st.stx_mask & STATX_TYPE) || !S_ISDIR(st.stx_mode))
        return false;
    // A letter never moves: whatever now sits at the old path is not this drive.
    if (makedev(st.stx_dev_major, st.stx_dev_minor) != drive.rootDevice ||
        (drive.rootInode != 0 && st.stx_ino != drive.rootInode))
        return false;
    // With no birth time recorded, the device, and the inode where known, decide alone.
    if (drive.rootBorn == 0)
        return true;
    // A recorded birth time that statx does not report now counts as a mismatch, so the root is
    // refused.
    return (st.stx_mask & STATX_BTIME) && bornAt(st) == drive.rootBorn;
}

std::unique_ptr<DriveWatch> DriveTable::watch(std::function<void()>)
{
    return nullptr;
}

// No mount together with an empty refusal means none was needed; clearing it keeps a caller's old
// text from reading as a failure.
std::unique_ptr<DriveMount> DriveTable::mountForUse(char, std::string &refusal)
{
    refusal.clear();
    return nullptr;
}

bool DriveTable::offersEject(char) const
{
    return false;
}

// HostDriveTable::eject also ends here, for a letter outside A to Z or a drive that is not
// removable.
bool DriveTable::eject(char, std::string &refusal)
{
    refusal = QCoreApplication::translate("Drives", "this drive cannot be ejected")
                  .toLocal8Bit()
                  .toStdString();
    return false;
}

std::optional<std::int64_t> birthTime(int fd)
{
    struct statx stx = {};
    // statx can succeed without a birth time, so the mask is tested too.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME))
        return std::nullopt;
    return bornAt(stx);
}

std::optional<std::size_t> driveIndex(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        return std::size_t(letter - 'a');
    if (letter >= 'A' && letter <= 'Z')
        return std::size_t(letter - 'A');
    return std::nullopt;
}

std::optional<char> driveLetterOfRoot(const char *path)
{
    if (!path)
        return std::nullopt;
    const char c = path[0];
    // The tests stop at the first mismatch, so a short string such as "a" is never read past its
    // end.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) || path[1] != ':')
        return std::nullopt;
    if (path[2] != '\0' && !(path[2] == '\\' && path[3] == '\0'))
        return std::nullopt;
    // In ASCII the lower-case letters come after the upper-case ones, so one comparison tells them
    // apart: 'e' becomes 'E'.
    return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace platform
