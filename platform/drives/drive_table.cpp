// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/drive_table.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

UniqueFd DriveTable::openRoot(char letter) const
{
    const auto d = drive(letter);
    if (!d || d->root.empty())
        return {};
    UniqueFd fd(::open(d->root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return {};
    struct stat st = {};
    if (::fstat(fd.get(), &st) != 0)
        return {};
    // A letter never moves: whatever now sits at the old path is not this drive.
    if (st.st_dev != d->rootDevice || (d->rootInode != 0 && st.st_ino != d->rootInode))
        return {};
    if (d->rootBorn != 0 && birthTime(fd.get()) != d->rootBorn)
        return {};
    return fd;
}

std::unique_ptr<DriveWatch> DriveTable::watch(std::function<void()>)
{
    return nullptr;
}

std::unique_ptr<DriveMount> DriveTable::mountForUse(char, std::string &refusal)
{
    refusal.clear();
    return nullptr;
}

bool DriveTable::offersEject(char) const
{
    return false;
}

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
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME))
        return std::nullopt;
    return std::int64_t(stx.stx_btime.tv_sec) * 1000000000 + stx.stx_btime.tv_nsec;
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
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) || path[1] != ':')
        return std::nullopt;
    if (path[2] != '\0' && !(path[2] == '\\' && path[3] == '\0'))
        return std::nullopt;
    return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace platform
