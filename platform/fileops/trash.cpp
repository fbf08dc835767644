// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/trash.h"

#include <QByteArray>
#include <QDateTime>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Finds or makes a trash folder on the drive's own filesystem and moves entries into it by rename.
// forDrive() tries the home trash, then the drive's shared .Trash, then a .Trash-uid folder, and
// gives null if none can be used. moveIn() then writes a record in the info folder and renames the
// entry into the files folder under the matching name. Both folders must be on the drive's device,
// because a rename can't cross filesystems.
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string homeTrashPath()
{
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // A relative value is ignored and the home folder used instead.
    if (dataHome.startsWith('/'))
        return dataHome.toStdString() + "/Trash";
    QByteArray home = qgetenv("HOME");
    if (home.isEmpty()) {
        if (const passwd *pw = ::getpwuid(::getuid()))
            home = pw->pw_dir;
    }
    return home.isEmpty() ? std::string() : home.toStdString() + "/.local/share/Trash";
}

// The device of a path's nearest existing ancestor: where it would be made.
std::optional<dev_t> deviceOfNearest(std::string path)
{
    for (;;) {
        struct stat st = {};
        if (::stat(path.c_str(), &st) == 0)
            return st.st_dev;
        const auto slash = path.find_last_of('/');
        if (slash == std::string::npos || path == "/")
            return std::nullopt;
        // Cuts one component per round: "/a/b" becomes "/a", then "/", where the length 1 keeps
        // the slash itself.
        path.resize(slash == 0 ? 1 : slash);
    }
}

bool makePath(const std::string &path)
{
    // Starts past the leading slash, so "/a/b" makes "/a" and then "/a/b". Parts that exist
    // already are fine.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// A trash folder of ours: a real folder, not a link, owned by this user.
UniqueFd openOwnFolder(int dirFd, const char *name, bool create)
{
    if (create && ::mkdirat(dirFd, name, 0700) != 0 && errno != EEXIST)
        return {};
    UniqueFd fd(::openat(dirFd, name, kOpenFolder));
    struct stat st = {};
    // Checked on the opened descriptor, not on the name, so the folder examined is the one that
    // gets used.
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::getuid())
        return {};
    return fd;
}

// The shared $topdir/.Trash only counts when it is a sticky folder, not a link.
// st tells which folder it is.
UniqueFd openSharedTopTrash(int rootFd, struct stat &st)
{
    UniqueFd fd(::openat(rootFd, ".Trash", kOpenFolder));
    if (!fd || ::fstat(fd.get(), &st) != 0 || !(st.st_mode & S_ISVTX))
        return {};
    // Inside the shared folder each user has a subfolder named by the numeric user id, such as
    // .Trash/1000, which must pass the ownership check too.
    return openOwnFolder(fd.get(), std::to_string(::getuid()).c_str(), true);
}

} // namespace

Trash::Trash(UniqueFd top, std::string pathPrefix)
    : m_top(std::move(top)), m_pathPrefix(std::move(pathPrefix))
{
    m_files = openOwnFolder(m_top.get(), "files", true);
    m_info = openOwnFolder(m_top.get(), "info", true);
    struct stat st = {};
    if (::fstat(m_top.get(), &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
}

std::unique_ptr<Trash> Trash::forDrive(int rootFd, dev_t rootDevice, const std::string &rootPath)
{
    const auto usable = [rootDevice](std::unique_ptr<Trash> t) -> std::unique_ptr<Trash> {
        struct stat st = {};
        if (!t->m_files || !t->m_info || ::fstat(t->m_files.get(), &st) != 0 ||
            st.st_dev != rootDevice)
            return nullptr;
        return t;
    };

    const std::string home = homeTrashPath();
    // The device is compared before makePath(), so no home trash is created for a drive that could
    // not use it.
    if (!home.empty() && deviceOfNearest(home) == rootDevice && makePath(home)) {
        UniqueFd top(::open(home.c_str(), kOpenFolder));
        if (top) {
            // Records in the home trash need the full path, hence the drive's root as prefix. If
            // this trash is not usable, the drive's own is tried below.
            if (auto t = usable(std::unique_ptr<Trash>(new Trash(std::move(top), rootPath + '/'))))
                return t;
        }
    }

    struct stat shared = {};
    UniqueFd top = openSharedTopTrash(rootFd, shared);
    // Taken only if the shared folder was really used: `shared` may be filled in even when the
    // user's subfolder could not be opened. 0 stands for not shared.
    const ino_t sharedInode = top ? shared.st_ino : 0;
    if (!top)
        top = openOwnFolder(rootFd, (".Trash-" + std::to_string(::getuid())).c_str(), true);
    if (!top)
        return nullptr;
    // Records in a drive's own trash hold paths from the drive's root.
    auto t = usable(std::unique_ptr<Trash>(new Trash(std::move(top), std::string())));
    if (t)
        t->m_sharedInode = sharedInode;
    return t;
}

FileError Trash::moveIn(int dirFd, const char *name, std::string_view relPath)
{
    const std::string original = m_pathPrefix + std::string(relPath);
    // Percent-encoding spares the slashes, so "a b/c" is recorded as "a%20b/c", and a newline in a
    // name can't start a new line of the record.
    const QByteArray record =
        "[Trash Info]\nPath=" + QUrl::toPercentEncoding(QByteArray::fromStdString(original), "/") +
        "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
        '\n';

    for (int n = 1; n < 10000; ++n) {
        // The first try keeps the plain name, the next ones are "name.2", "name.3" and so on.
        const std::string trashName = n == 1 ? std::string(name) : name + ('.' + std::to_string(n));
        const std::string infoName = trashName + ".trashinfo";
        // The record is made first and exclusively: it reserves the name.
        UniqueFd info(::openat(m_info.get(), infoName.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info) {
            if (errno == EEXIST)
                continue;
            return FileError::system(errno, FileStep::Trash);
        }
        const bool written =
            ::write(info.get(), record.constData(), record.size()) == record.size();
        // The entry goes only after its record is written in full. RENAME_NOREPLACE still matters,
        // as the files folder may hold an entry of this name that has no record.
        if (written &&
            ::renameat2(dirFd, name, m_files.get(), trashName.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        // Read before the unlink below can change errno. An incomplete write counts as EIO, as a
        // short one sets no errno.
        const int error = written ? errno : EIO;
        ::unlinkat(m_info.get(), infoName.c_str(), 0);
        // The name was taken in the files folder only: the record just made is gone again and the
        // next number is tried.
        if (written && error == EEXIST)
            continue;
        return FileError::system(error, FileStep::Trash);
    }
    // Ten thousand items of this name are in the trash already.
    return FileError::system(EEXIST, FileStep::Trash);
}

} // namespace platform
