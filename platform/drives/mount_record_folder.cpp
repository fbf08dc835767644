// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/mount_record_folder.h"

#include "platform/base/folder_listing.h"
#include "platform/base/logging.h"
#include "platform/base/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Keeps one file per mount in a private folder and uses its lock to tell a living owner from a
// dead one. keep() writes and locks a file under an unfinished name, renames it and hands the open
// descriptor to a Held. leftBehind() takes the files whose lock is free, and unmountLeftBehind()
// checks each against the system before unmounting or dropping it. Records are reached through the
// folder's descriptor, so a path replaced later does not redirect them.
constexpr std::string_view kPrefix = "mount-";
// The leading dot keeps these names from matching kPrefix, so a half-written file is not taken for
// a record.
constexpr std::string_view kUnfinished = ".mount-";
constexpr off_t kLargestRecord = 8192;

// Device and inode together identify a file. False as well when the name is gone, and a link at
// that name is compared as itself, not as its target.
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
    // Gives each Held a folder descriptor of its own, so it can outlive the MountRecordFolder it
    // came from.
    return UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
}

// A name no other record has: the mount's own numbers are not known when the
// record is first written.
std::optional<std::string> freshName()
{
    unsigned char bytes[8];
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        return std::nullopt;
    char hex[2 * sizeof bytes + 1];
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    return std::string(kPrefix) + hex;
}

// Where a folder takes no unnamed files: a file of its own under a name a
// later start removes, locked at once. A start that took it in between has
// removed it: drawn again (EEXIST).
UniqueFd writeUnfinished(int dir, const std::string &name, const MountRecord &record)
{
    const std::string unfinished = '.' + name;
    UniqueFd file(::openat(dir, unfinished.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        return {};
    const bool locked = ::flock(file.get(), LOCK_EX | LOCK_NB) == 0;
    const bool ours = sameFile(dir, unfinished, file.get());
    if (!locked || !ours) {
        if (ours)
            ::unlinkat(dir, unfinished.c_str(), 0);
        errno = EEXIST;
        return {};
    }
    if (writeAll(file.get(), recordText(record)) &&
        ::renameat2(dir, unfinished.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0)
        return file;
    const int why = errno;
    ::unlinkat(dir, unfinished.c_str(), 0);
    errno = why;
    return {};
}

// The record in a file of its own, locked and written whole before it has a
// name a later start looks at, then given `name`, which no other file may
// have; that file, or none. No flush: the boot it names ends with the
// folder's tmpfs.
UniqueFd writeUnder(int dir, const std::string &name, const MountRecord &record)
{
    UniqueFd file(::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!file && (errno == EOPNOTSUPP || errno == EISDIR))
        return writeUnfinished(dir, name, record);
    if (!file || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 ||
        !writeAll(file.get(), recordText(record)))
        return {};
    // Fails with EEXIST where the name is taken.
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return {};
    return file;
}

const char *whyUnproven(const MountRecord &r)
{
    switch (r.state) {
    case MountState::Pending:
        return "an earlier run died after it asked for the mount and before it saw it, so "
               "nothing proves the mount there now is the one it made";
    case MountState::Sighted:
        return "an earlier run died after a mount appeared and before udisks2 said it was the "
               "one it made, so it may be one someone else made at the same moment";
    case MountState::Mounted:
        break;
    }
    return "the kernel gives no unique mount IDs, so nothing proves its mount is the one an "
           "earlier run made";
}

} // namespace

std::string MountRecordFolder::forUser()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative path would change its meaning with the working directory.
    if (!runtime || runtime[0] != '/')
        return {};
    return std::string(runtime) + "/brelvox";
}

MountRecordFolder::MountRecordFolder(const std::string &path) : m_path(path)
{
    if (path.empty()) {
        m_whyNot = "XDG_RUNTIME_DIR names no folder";
        return;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        m_whyNot = "cannot make " + path + ": " + std::strerror(errno);
        return;
    }
    UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st = {};
    // Another user's folder, or one others may write to, could hand us records
    // that name their mounts.
    if (!dir || ::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        m_whyNot = path + " is not a folder of this user's alone";
        return;
    }
    m_dir = std::move(dir);
}

MountRecordFolder::Held::Held(UniqueFd dir, std::string name, UniqueFd file)
    : m_dir(std::move(dir)), m_name(std::move(name)), m_file(std::move(file))
{
}

bool MountRecordFolder::Held::update(const MountRecord &record)
{
    // In place, in one write: the fewer calls, the sooner the record names
    // its mount. Nobody reads it before this process is gone, and what a kill
    // could leave of a write cut short is no record, or one naming no mount
    // that is there (see recordText).
    const std::string text = recordText(record);
    if (m_file && ::pwrite(m_file.get(), text.data(), text.size(), 0) == ssize_t(text.size()) &&
        ::ftruncate(m_file.get(), off_t(text.size())) == 0)
        return true;
    qCWarning(lcDrives, "cannot complete the record of the mount of %s: %s", record.device.c_str(),
              m_file ? std::strerror(errno) : "it was dropped");
    return false;
}

void MountRecordFolder::Held::drop()
{
    // The name may have been given to a newer record since this one was read.
    if (m_file && sameFile(m_dir.get(), m_name, m_file.get()))
        ::unlinkat(m_dir.get(), m_name.c_str(), 0);
    // Closing releases the lock, so it comes after the unlink: the other way round, another
    // process could lock the file in between. A second drop() finds no file and does nothing.
    m_file.reset();
}

std::unique_ptr<MountRecordFolder::Held> MountRecordFolder::keep(const MountRecord &record,
                                                                 std::string &whyNot) const
{
    if (!m_dir) {
        whyNot = m_whyNot;
        return nullptr;
    }
    // A name taken since it was drawn is drawn again.
    for (int tries = 0; tries < 4; ++tries) {
        const std::optional<std::string> name = freshName();
        if (!name)
            break;
        if (UniqueFd file = writeUnder(m_dir.get(), *name, record))
            return std::make_unique<Held>(duplicate(m_dir), *name, std::move(file));
        if (errno != EEXIST)
            break;
    }
    whyNot = "cannot write in " + m_path + ": " + std::strerror(errno);
    return nullptr;
}

void MountRecordFolder::forEachLeft(const std::function<void(Left &)> &visit) const
{
    if (!m_dir)
        return;
    std::vector<std::string> names;
    FolderListing listing = FolderListing::open(m_dir.get(), ".");
    while (const auto e = listing.next()) {
        const std::string_view name = e->name;
        if (name.starts_with(kPrefix) || name.starts_with(kUnfinished))
            names.emplace_back(name);
    }
    listing = {};

    for (const std::string &name : names) {
        UniqueFd file(
            ::openat(m_dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st = {};
        // Locked: the process that made it still lives, and its mount is in use.
        if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || !sameFile(m_dir.get(), name, file.get()))
            continue;
        if (name.starts_with(kUnfinished)) {
            // Never given its name, so never read: its process died before
            // it asked for anything, or lives and, finding it gone, writes
            // its record again under a new name.
            ::unlinkat(m_dir.get(), name.c_str(), 0);
            continue;
        }
        const auto text = st.st_size <= kLargestRecord
                              ? readText(file.get(), std::size_t(kLargestRecord))
                              : std::nullopt;
        Held held(duplicate(m_dir), name, std::move(file));
        Left left{text ? parseMountRecord(*text) : std::nullopt, held};
        visit(left);
    }
}

LeftMounts unmountLeftBehind(const MountRecordFolder &folder, const LeftMountHandling &how)
{
    LeftMounts result;
    folder.forEachLeft([&](MountRecordFolder::Left &left) {
        const auto drop = [&](int &count) {
            left.file.drop();
            ++count;
        };
        if (!left.record)
            return drop(result.stale);
        const MountRecord &r = *left.record;
        const MountsNow now = mountsNow(how.look, r.device, r.mountPoint);
        if (r.state != MountState::Mounted || r.uniqueId == 0) {
            if (!deviceMounted(r, now))
                return drop(result.stale);
            // Nothing tells the mount that run made from one someone made
            // since, or at the same moment: as far as anyone can prove, it is
            // theirs.
            qCWarning(lcDrives, "%s stays mounted: %s", r.device.c_str(), whyUnproven(r));
            return drop(result.unproven);
        }
        if (!stillMounted(r, now))
            return drop(result.stale);
        if (!how.listed(r)) {
            qCWarning(lcDrives, "%s stays mounted at %s: it is not a removable drive listed now",
                      r.device.c_str(), r.mountPoint.c_str());
            return drop(result.notListed);
        }
        switch (how.unmount(r)) {
        case UnmountAnswer::Done:
            qCInfo(lcDrives, "unmounted %s from %s, left mounted by an earlier run",
                   r.device.c_str(), r.mountPoint.c_str());
            return drop(result.unmounted);
        case UnmountAnswer::Refused:
            // Someone works on it now: it is theirs.
            qCInfo(lcDrives, "%s stays mounted at %s: in use", r.device.c_str(),
                   r.mountPoint.c_str());
            return drop(result.inUse);
        case UnmountAnswer::NotAsked:
            ++result.waiting;
            return;
        }
    });
    return result;
}

} // namespace platform
