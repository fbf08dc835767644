// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/file_operation.h"

#include "platform/fileops/delete_engine.h"
#include "platform/fileops/delete_workers.h"
#include "platform/fileops/run_progress.h"
#include "platform/fileops/trash.h"
#include "platform/shell/run_mounts.h"
#include "platform/shell/service.h"
#include "platform/shell/shell_names.h"
#include "platform/shell/shell_path.h"
#include "platform/shell/shell_result.h"
#include "platform/shell/transfer_run.h"
#include "platform/shell/wildcard.h"
#include "platform/shell/worker_run.h"
#include "platform/ui/progress_window.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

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

// Calls visit(folderFd, name, byWildcard, type, outcome) for each entry a
// shell name asks for, below an engine's checks; returns the failure of the
// name itself, or the first of its matches. visit tells what became of each.
// A wildcard's folder is kept, so it is read again once its matches have been
// gone through, and again while a reading removes something: entries moved in
// from below or from elsewhere while the run went on, and entries a listing
// skipped as others went, are deleted too.
template<typename Visit>
FileError forEachMatch(const ShellPath &path, const OpenDrive &drive, const DeleteEngine &engine,
                       Visit visit)
{
    // The root itself is never a match: only what lies inside it.
    if (path.name.empty())
        return FileError::rule(FileFault::DriveRoot);
    UniqueFd folder(::fcntl(drive.root.get(), F_DUPFD_CLOEXEC, 0));
    std::string way;
    for (const auto &part : path.folders) {
        way += way.empty() ? part : '/' + part;
        FileError error;
        folder = engine.openFolder(folder.get(), part.c_str(), error);
        if (!folder) {
            error.entry = way;
            return error;
        }
    }
    using Outcome = DeleteEngine::Outcome;
    Outcome outcome = Outcome::Stays;
    if (!hasWildcard(path.name)) {
        struct stat st = {};
        if (::fstatat(folder.get(), path.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT
                       ? FileError::rule(FileFault::NotFound, joined(path, path.name))
                       : FileError::system(errno, FileStep::Look, joined(path, path.name));
        return visit(folder.get(), path.name.c_str(), false, DT_UNKNOWN, outcome);
    }
    // Known by name: d_ino is no identity (FUSE repeats it).
    std::unordered_set<std::string> staying;
    FileError result;
    for (bool again = true; again;) {
        again = false;
        // The stream reads its own descriptor, so removals through `folder` go on beside it.
        UniqueFd listing(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::unique_ptr<DIR, DirCloser> dir(listing ? ::fdopendir(listing.get()) : nullptr);
        if (!dir)
            return result ? result : FileError::system(errno, FileStep::Read, joined(path, {}));
        listing.release();
        errno = 0;
        while (const dirent *e = ::readdir(dir.get())) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 ||
                !matchesWildcard(path.name, e->d_name) || staying.contains(e->d_name))
                continue;
            outcome = Outcome::Stays;
            FileError error = visit(folder.get(), e->d_name, true, e->d_type, outcome);
            if (error.fault == FileFault::Cancelled)
                return error;
            if (outcome == Outcome::Stays)
                staying.emplace(e->d_name);
            else if (outcome == Outcome::Removed)
                again = true;
            if (!result)
                result = std::move(error);
            errno = 0;
        }
        // A listing that breaks off leaves entries unseen: they stay.
        if (errno != 0)
            return result ? result : FileError::system(errno, FileStep::Read, joined(path, {}));
    }
    return result;
}

class DeleteRun
{
public:
    DeleteRun(SHFILEOPSTRUCTA &op, const DriveTable &drives, RunProgress &run, RunMounts &mounts)
        : m_op(op), m_drives(drives), m_run(run), m_mounts(mounts),
          m_owner(handles().window(op.hwnd)), m_toTrash(op.fFlags & FOF_ALLOWUNDO),
          m_filesOnly(op.fFlags & FOF_FILESONLY)
    {
    }

    int run()
    {
        std::unique_ptr<ProgressWindow> window;
        if (!(m_op.fFlags & FOF_SILENT))
            window = std::make_unique<ProgressWindow>(
                m_owner, progressTitle(),
                m_toTrash
                    ? QCoreApplication::translate("FileOperation", "%1 items moved to the trash")
                    : QCoreApplication::translate("FileOperation", "%1 items deleted"),
                !(m_op.fFlags & FOF_SIMPLEPROGRESS), m_run);
        int result = 0;
        runOnWorker(
            [&] {
                m_mounts.make(allNames(m_op.pFrom));
                result = work();
                m_mounts.undo();
            },
            [&] { return window && window->isVisible(); });
        return result;
    }

private:
    // On the worker thread.
    int work()
    {
        if (!(m_op.fFlags & FOF_NOCONFIRMATION)) {
            const quint64 count = countMatches();
            if (count > 0 && !askOnUiThread<bool>([&] { return confirm(count); }))
                return cancelled();
        }
        std::vector<Target> targets;
        const char *at = m_op.pFrom;
        while (const auto name = nextName(at))
            targets.push_back(prepare(*name));
        deleteAll(targets);
        const bool stopped = std::any_of(targets.begin(), targets.end(), [](const Target &t) {
            return t.result.fault == FileFault::Cancelled;
        });
        if (stopped)
            m_run.stoppedLeaving(countLeft(targets));
        const int flushed = flushDrives(targets);
        if (stopped)
            return cancelled();
        int result = 0;
        for (const Target &target : targets)
            if (result == 0)
                result = shellResult(target.result);
        return result ? result : flushed;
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
        return m_toTrash ? QCoreApplication::translate("FileOperation", "Moving to the trash...")
                         : QCoreApplication::translate("FileOperation", "Deleting...");
    }

    // One name of the list with its drive opened, before anything is deleted.
    struct Target
    {
        std::optional<ShellPath> path;
        std::optional<OpenDrive> drive;
        std::unique_ptr<Trash> trash;
        FileError refused; // why nothing of it can be done, told when its turn comes
        FileError result;
    };

    // What was removed is on the device before the run says it is done, so
    // a stick pulled right after holds a consistent filesystem.
    int flushDrives(const std::vector<Target> &targets)
    {
        int result = 0;
        std::vector<dev_t> flushed;
        for (const Target &target : targets) {
            if (!target.drive || std::find(flushed.begin(), flushed.end(),
                                           target.drive->identity.device) != flushed.end())
                continue;
            flushed.push_back(target.drive->identity.device);
            if (::syncfs(target.drive->root.get()) != 0 && result == 0)
                result = shellResult(failed(FileError::system(errno, FileStep::Flush),
                                            std::string{target.path->letter, ':'}));
        }
        return result;
    }

    // Asks the drive table about one name, in the list's order, on one thread.
    Target prepare(std::string_view shellName) const
    {
        Target target;
        target.path = parseShellPath(shellName);
        if (!target.path) {
            target.refused = FileError::rule(FileFault::BadName, std::string(shellName));
            return target;
        }
        const std::string where{target.path->letter, ':'};
        target.drive = openDrive(m_drives, target.path->letter);
        if (!target.drive) {
            target.refused = FileError::rule(FileFault::DriveGone);
            target.refused.where = where;
            return target;
        }
        if (m_toTrash) {
            const auto d = m_drives.drive(target.path->letter);
            target.trash = Trash::forDrive(target.drive->root.get(), target.drive->identity.device,
                                           d ? d->root : "");
            if (!target.trash) {
                target.refused = FileError::system(EACCES, FileStep::Trash);
                target.refused.where = where;
            }
        }
        return target;
    }

    // Drives on separate devices are worked on at the same time, the names on
    // one device in the list's order; a run whose pacing watches each item
    // goes through the names one by one.
    void deleteAll(std::vector<Target> &targets)
    {
        std::vector<std::vector<Target *>> byDevice;
        std::vector<dev_t> devices;
        for (Target &target : targets) {
            const dev_t device = target.drive ? target.drive->identity.device : 0;
            const auto group =
                std::size_t(std::find(devices.begin(), devices.end(), device) - devices.begin());
            if (group == devices.size()) {
                devices.push_back(device);
                byDevice.emplace_back();
            }
            byDevice[group].push_back(&target);
        }
        const auto deleteEach = [this](const std::vector<Target *> &names) {
            for (Target *target : names) {
                target->result = deleteTarget(*target);
                if (target->result.fault == FileFault::Cancelled)
                    return;
            }
        };
        if (byDevice.size() <= 1 || m_run.pacing().watchesEachItem()) {
            std::vector<Target *> all;
            for (Target &target : targets)
                all.push_back(&target);
            deleteEach(all);
            return;
        }
        std::vector<std::thread> drives;
        for (const auto &names : byDevice)
            drives.emplace_back(deleteEach, std::cref(names));
        for (std::thread &drive : drives)
            drive.join();
    }

    // On any thread: one target's drive is its own.
    FileError deleteTarget(Target &target)
    {
        if (target.refused) {
            m_run.failed(target.refused);
            return target.refused;
        }
        const ShellPath &path = *target.path;
        const std::string where{path.letter, ':'};
        DeleteEngine engine(target.drive->identity, m_filesOnly, target.trash.get(), &m_run, where);
        if (!m_run.pacing().watchesEachItem())
            engine.setWorkers(deleteWorkersFor(target.drive->root.get()));
        bool told = false; // the engine tells the run of what it meets itself
        FileError error = forEachMatch(path, *target.drive, engine,
                                       [&](int folder, const char *name, bool byWildcard,
                                           unsigned char, DeleteEngine::Outcome &outcome) {
                                           told = true;
                                           return engine.removeMatch(folder, name, byWildcard,
                                                                     joined(path, name), &outcome);
                                       });
        if (error && !told && error.fault != FileFault::Cancelled)
            failed(error, where);
        return error;
    }

    FileError failed(FileError error, std::string where = {})
    {
        error.where = std::move(where);
        m_run.failed(error);
        return error;
    }

    // What a cancelled run leaves of what it was asked to delete.
    std::uint64_t countLeft(const std::vector<Target> &targets) const
    {
        std::uint64_t left = 0;
        for (const Target &target : targets) {
            if (!target.drive || target.refused)
                continue;
            const DeleteEngine engine(target.drive->identity, m_filesOnly, nullptr, nullptr);
            forEachMatch(*target.path, *target.drive, engine,
                         [&](int folder, const char *name, bool byWildcard, unsigned char,
                             DeleteEngine::Outcome &) {
                             left += engine.countMatch(folder, name, byWildcard);
                             return FileError{};
                         });
        }
        return left;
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
            const DeleteEngine engine(drive->identity, m_filesOnly, nullptr, nullptr);
            // Nothing goes, so each match is counted once.
            forEachMatch(*path, *drive, engine,
                         [&](int, const char *, bool byWildcard, unsigned char type,
                             DeleteEngine::Outcome &) {
                             if (!(byWildcard && m_filesOnly && type == DT_DIR))
                                 ++count;
                             return FileError{};
                         });
        }
        return count;
    }

    bool confirm(quint64 count) const
    {
        const QString question =
            m_toTrash ? (count == 1 ? QCoreApplication::translate(
                                          "FileOperation",
                                          "Are you sure you want to move this item to the trash?")
                                    : QCoreApplication::translate(
                                          "FileOperation",
                                          "Are you sure you want to move these %1 items to the "
                                          "trash?")
                                          .arg(count))
                      : (count == 1 ? QCoreApplication::translate(
                                          "FileOperation",
                                          "Are you sure you want to permanently delete this item?")
                                    : QCoreApplication::translate(
                                          "FileOperation",
                                          "Are you sure you want to permanently delete these %1 "
                                          "items?")
                                          .arg(count));
        const QString title =
            m_toTrash ? QCoreApplication::translate("FileOperation", "Move to the Trash")
                      : QCoreApplication::translate("FileOperation", "Delete Items");
        return QMessageBox::question(m_owner, title, question,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }

    SHFILEOPSTRUCTA &m_op;
    const DriveTable &m_drives;
    RunProgress &m_run;
    RunMounts &m_mounts;
    QWidget *m_owner;
    bool m_toTrash;
    bool m_filesOnly;
};

} // namespace

int runFileOperation(SHFILEOPSTRUCTA &op, const DriveTable &drives, RunPacing &pacing,
                     FileOperationReport *report, const DriveMounter &mount)
{
    op.fAnyOperationsAborted = FALSE;
    if (!op.pFrom)
        return ERROR_INVALID_PARAMETER;
    RunProgress run(pacing);
    RunMounts mounts(mount);
    int result = ERROR_INVALID_PARAMETER;
    switch (op.wFunc) {
    case FO_DELETE:
        result = DeleteRun(op, drives, run, mounts).run();
        break;
    case FO_COPY:
    case FO_MOVE:
    case FO_RENAME:
        result = runTransfer(op, drives, run, mounts);
        break;
    }
    if (report)
        *report = {run.failures(), run.failureCount(), run.cancelRequested(), run.leftByCancel(),
                   mounts.refusals()};
    return result;
}

int runFileOperation(SHFILEOPSTRUCTA &op, const DriveTable &drives)
{
    RunPacing standard;
    return runFileOperation(op, drives, standard);
}

} // namespace platform
