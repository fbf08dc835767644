#include "platform/file_operation.h"

#include "platform/delete_engine.h"
#include "platform/progress_window.h"
#include "platform/service.h"
#include "platform/shell_names.h"
#include "platform/shell_path.h"
#include "platform/transfer_run.h"
#include "platform/trash.h"
#include "platform/wildcard.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

// Results of runFileOperation:
//   0                         everything asked for was done; also a wildcard that
//                             matches nothing on a reachable drive, an empty source
//                             list, a copy onto itself (it gets a "Copy of" name), a
//                             move onto itself, and a replace answered No (that item
//                             stays; fAnyOperationsAborted is set)
//   ERROR_FILE_NOT_FOUND (2)  a name without wildcards names nothing
//   ERROR_PATH_NOT_FOUND (3)  the letter has no reachable root, or its root is no
//                             longer the one the letter was given (drive gone or
//                             replaced), or a folder on the way is missing or a file
//   ERROR_ACCESS_DENIED (5)   something stays: no permission, read-only medium,
//                             busy; or it was refused: a link or another mount on
//                             the way, a mount point inside, the drive's root
//                             itself, a folder swapped while the run went on, a
//                             device, pipe or socket to copy, a tree too deep to
//                             copy; a move whose source changed after its copy
//                             keeps what changed
//   ERROR_NOT_SAME_DEVICE (17) FO_RENAME to another drive
//   ERROR_INVALID_PARAMETER   a name is not "X:\..." or climbs with "..", a wildcard
//     (87)                    stands before the last component or in a target, no
//                             list was given, targets that neither pair with the
//                             sources nor are one folder, a folder copied or moved
//                             into itself, FO_RENAME of more than one name, with a
//                             wildcard or into another folder; or wFunc is no
//                             operation at all
//   ERROR_DISK_FULL (112)     the target ran out of space; the file being written
//                             is not left behind
//   ERROR_ALREADY_EXISTS (183) a file would replace a folder, or a folder a file, or
//                             FO_RENAME would merge two folders
//   ERROR_CANCELLED (1223)    a confirmation (delete, new folder) was answered No,
//                             a replace Cancel, or Cancel pressed in the progress
//                             window; fAnyOperationsAborted is set
// When several names fail the first failure is returned; a cancel overrides it.
// A copy or move never leaves a partly written file: each file is named only once
// complete, and a move deletes only what it copied, after the copy of each item.

namespace platform {
namespace {

struct DirCloser
{
    void operator()(DIR *d) const { ::closedir(d); }
};

// Calls visit(folderFd, name, byWildcard) for each entry a shell name asks
// for, below an engine's checks; returns the failure of the name itself.
template<typename Visit>
int forEachMatch(const ShellPath &path, const OpenDrive &drive, const DeleteEngine &engine,
                 Visit visit)
{
    // The root itself is never a match: only what lies inside it.
    if (path.name.empty())
        return ERROR_ACCESS_DENIED;
    UniqueFd folder(::fcntl(drive.root.get(), F_DUPFD_CLOEXEC, 0));
    for (const auto &part : path.folders) {
        int code = 0;
        folder = engine.openFolder(folder.get(), part.c_str(), code);
        if (!folder)
            return code;
    }
    if (!hasWildcard(path.name)) {
        struct stat st = {};
        if (::fstatat(folder.get(), path.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
        return visit(folder.get(), path.name.c_str(), false, DT_UNKNOWN);
    }
    // The stream reads its own descriptor, so removals through `folder` go on beside it.
    UniqueFd listing(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::unique_ptr<DIR, DirCloser> dir(listing ? ::fdopendir(listing.get()) : nullptr);
    if (!dir)
        return ERROR_ACCESS_DENIED;
    listing.release();
    int result = 0;
    while (const dirent *e = ::readdir(dir.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 ||
            !matchesWildcard(path.name, e->d_name))
            continue;
        const int code = visit(folder.get(), e->d_name, true, e->d_type);
        if (code == ERROR_CANCELLED)
            return code;
        if (result == 0)
            result = code;
    }
    return result;
}

class DeleteRun
{
public:
    DeleteRun(SHFILEOPSTRUCTA &op, const DriveTable &drives)
        : m_op(op), m_drives(drives), m_owner(handles().window(op.hwnd)),
          m_toTrash(op.fFlags & FOF_ALLOWUNDO), m_filesOnly(op.fFlags & FOF_FILESONLY)
    {
    }

    int run()
    {
        if (!(m_op.fFlags & FOF_NOCONFIRMATION)) {
            const quint64 count = countMatches();
            if (count > 0 && !confirm(count))
                return cancelled();
        }
        if (!(m_op.fFlags & FOF_SILENT))
            m_progress = std::make_unique<ProgressWindow>(
                m_owner, progressTitle(),
                m_toTrash ? tr("%1 items moved to the trash") : tr("%1 items deleted"),
                !(m_op.fFlags & FOF_SIMPLEPROGRESS));
        int result = 0;
        const char *at = m_op.pFrom;
        while (const auto name = nextName(at)) {
            const int code = deleteName(*name);
            if (code == ERROR_CANCELLED)
                return cancelled();
            if (result == 0)
                result = code;
        }
        return result;
    }

private:
    static QString tr(const char *text)
    {
        return QCoreApplication::translate("FileOperation", text);
    }

    int cancelled()
    {
        m_op.fAnyOperationsAborted = TRUE;
        return ERROR_CANCELLED;
    }

    QString progressTitle() const
    {
        // Copied out first: the packed field is not aligned for a reference.
        const char *title = m_op.lpszProgressTitle;
        if ((m_op.fFlags & FOF_SIMPLEPROGRESS) && title && *title)
            return QString::fromLocal8Bit(title);
        return m_toTrash ? tr("Moving to the trash...") : tr("Deleting...");
    }

    DeleteEngine engineFor(const OpenDrive &drive, Trash *trash)
    {
        DeleteEngine::Progress progress;
        if (m_progress)
            progress = [p = m_progress.get()](std::string_view name) { return p->advance(name); };
        return DeleteEngine(drive.identity, m_filesOnly, trash, std::move(progress));
    }

    int deleteName(std::string_view shellName)
    {
        const auto path = parseShellPath(shellName);
        if (!path)
            return ERROR_INVALID_PARAMETER;
        const auto drive = openDrive(m_drives, path->letter);
        if (!drive)
            return ERROR_PATH_NOT_FOUND;
        std::unique_ptr<Trash> trash;
        if (m_toTrash) {
            const auto d = m_drives.drive(path->letter);
            trash = Trash::forDrive(drive->root.get(), drive->identity.device, d ? d->root : "");
            if (!trash)
                return ERROR_ACCESS_DENIED;
        }
        DeleteEngine engine = engineFor(*drive, trash.get());
        return forEachMatch(*path, *drive, engine,
                            [&](int folder, const char *name, bool byWildcard, unsigned char) {
                                return engine.removeMatch(folder, name, byWildcard,
                                                          joined(*path, name));
                            });
    }

    // The items the question is about: the matches, not what lies inside them.
    quint64 countMatches() const
    {
        quint64 count = 0;
        const char *at = m_op.pFrom;
        while (const auto name = nextName(at)) {
            const auto path = parseShellPath(*name);
            const auto drive = path ? openDrive(m_drives, path->letter) : std::nullopt;
            if (!drive)
                continue;
            const DeleteEngine engine(drive->identity, m_filesOnly, nullptr, {});
            forEachMatch(*path, *drive, engine,
                         [&](int, const char *, bool byWildcard, unsigned char type) {
                             if (!(byWildcard && m_filesOnly && type == DT_DIR))
                                 ++count;
                             return 0;
                         });
        }
        return count;
    }

    bool confirm(quint64 count) const
    {
        const QString question =
            m_toTrash ? (count == 1 ? tr("Are you sure you want to move this item to the trash?")
                                    : tr("Are you sure you want to move these %1 items to the "
                                         "trash?")
                                          .arg(count))
                      : (count == 1 ? tr("Are you sure you want to permanently delete this item?")
                                    : tr("Are you sure you want to permanently delete these %1 "
                                         "items?")
                                          .arg(count));
        const QString title = m_toTrash ? tr("Move to the Trash") : tr("Delete Items");
        return QMessageBox::question(m_owner, title, question,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }

    SHFILEOPSTRUCTA &m_op;
    const DriveTable &m_drives;
    QWidget *m_owner;
    bool m_toTrash;
    bool m_filesOnly;
    std::unique_ptr<ProgressWindow> m_progress;
};

} // namespace

int runFileOperation(SHFILEOPSTRUCTA &op, const DriveTable &drives)
{
    op.fAnyOperationsAborted = FALSE;
    if (!op.pFrom)
        return ERROR_INVALID_PARAMETER;
    switch (op.wFunc) {
    case FO_DELETE:
        return DeleteRun(op, drives).run();
    case FO_COPY:
    case FO_MOVE:
    case FO_RENAME:
        return runTransfer(op, drives);
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

} // namespace platform
