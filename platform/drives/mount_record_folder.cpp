// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/mount_record_folder.h"

#include "platform/base/folder_listing.h"
#include "platform/base/logging.h"
#include "platform/base/text_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::string_view kPrefix = "mount-";
constexpr std::string_view kUnfinished = ".mount-";
constexpr off_t kLargestRecord = 8192;

bool sameFile(int dir, const std::string &name, int fd)
{
    struct stat there = {}, held = {};
    return ::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &held) == 0 && there.st_dev == held.st_dev && there.st_ino == held.st_ino;
}

bool writeAll(int fd, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

UniqueFd duplicate(const UniqueFd &fd)
{
    return UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
}

} // namespace

std::string MountRecordFolder::forUser()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return {};
    return std::string(runtime) + "/brelvox";
}

MountRecordFolder::MountRecordFolder(const std::string &path)
{
    if (path.empty())
        return;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcDrives, "no folder for mount records at %s: %s", path.c_str(),
                  std::strerror(errno));
        return;
    }
    UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st = {};
    // Another user's folder, or one others may write to, could hand us records
    // that name their mounts.
    if (!dir || ::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        qCWarning(lcDrives, "mount records not kept: %s is not a folder of this user's alone",
                  path.c_str());
        return;
    }
    m_dir = std::move(dir);
}

MountRecordFolder::Held::Held(UniqueFd dir, std::string name, UniqueFd file)
    : m_dir(std::move(dir)), m_name(std::move(name)), m_file(std::move(file))
{
}

void MountRecordFolder::Held::drop()
{
    // The name may have been given to a newer record since this one was read.
    if (m_file && sameFile(m_dir.get(), m_name, m_file.get()))
        ::unlinkat(m_dir.get(), m_name.c_str(), 0);
    m_file.reset();
}

std::unique_ptr<MountRecordFolder::Held> MountRecordFolder::keep(const MountRecord &record) const
{
    if (!m_dir)
        return nullptr;
    const std::string name = std::string(kPrefix) + std::to_string(record.mountId);
    const std::string unfinished = std::string(kUnfinished) + std::to_string(record.mountId) + '.' +
                                   std::to_string(::getpid());
    ::unlinkat(m_dir.get(), unfinished.c_str(), 0); // a dead process's of the same number
    UniqueFd file(::openat(m_dir.get(), unfinished.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Locked before it has a name a later start looks at; written whole before
    // it gets that name. No flush: the boot it names ends with the folder's tmpfs.
    const bool written =
        file && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0 &&
        writeAll(file.get(), recordText(record)) &&
        ::renameat(m_dir.get(), unfinished.c_str(), m_dir.get(), name.c_str()) == 0;
    if (!written) {
        qCWarning(lcDrives, "cannot record the mount of %s: %s", record.device.c_str(),
                  std::strerror(errno));
        if (file)
            ::unlinkat(m_dir.get(), unfinished.c_str(), 0);
        return nullptr;
    }
    return std::make_unique<Held>(duplicate(m_dir), name, std::move(file));
}

std::vector<MountRecordFolder::Left> MountRecordFolder::leftBehind() const
{
    std::vector<Left> left;
    if (!m_dir)
        return left;
    std::vector<std::string> names;
    FolderListing listing = FolderListing::open(m_dir.get(), ".");
    while (const auto e = listing.next())
        names.emplace_back(e->name);

    for (const std::string &name : names) {
        const bool record = name.starts_with(kPrefix);
        if (!record && !name.starts_with(kUnfinished))
            continue;
        UniqueFd file(
            ::openat(m_dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st = {};
        // Locked: the process that made it still lives, and its mount is in use.
        if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || !sameFile(m_dir.get(), name, file.get()))
            continue;
        if (!record) {
            // Never finished, so never used: its process died before the mount was.
            ::unlinkat(m_dir.get(), name.c_str(), 0);
            continue;
        }
        const auto text = st.st_size <= kLargestRecord
                              ? readText(file.get(), std::size_t(kLargestRecord))
                              : std::nullopt;
        left.push_back({text ? parseMountRecord(*text) : std::nullopt,
                        std::make_unique<Held>(duplicate(m_dir), name, std::move(file))});
    }
    return left;
}

LeftMounts unmountLeftBehind(const MountRecordFolder &folder, const std::string &mountinfo,
                             const std::function<UnmountAnswer(const MountRecord &)> &unmount)
{
    LeftMounts result;
    for (MountRecordFolder::Left &left : folder.leftBehind()) {
        if (!left.record || !stillMounted(*left.record, mountsNow(mountinfo, left.record->device,
                                                                  left.record->mountPoint))) {
            left.file->drop();
            ++result.stale;
            continue;
        }
        const MountRecord &r = *left.record;
        switch (unmount(r)) {
        case UnmountAnswer::Done:
            qCInfo(lcDrives, "unmounted %s from %s, left mounted by an earlier run",
                   r.device.c_str(), r.mountPoint.c_str());
            left.file->drop();
            ++result.unmounted;
            break;
        case UnmountAnswer::Refused:
            // Someone works on it now: it is theirs.
            qCInfo(lcDrives, "%s stays mounted at %s: in use", r.device.c_str(),
                   r.mountPoint.c_str());
            left.file->drop();
            ++result.inUse;
            break;
        case UnmountAnswer::NotAsked:
            ++result.waiting;
            break;
        }
    }
    return result;
}

} // namespace platform
