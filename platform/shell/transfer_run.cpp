// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/transfer_run.h"

#include "platform/fileops/copy_engine.h"
#include "platform/fileops/move_engine.h"
#include "platform/fileops/run_progress.h"
#include "platform/fileops/trash.h"
#include "platform/shell/run_mounts.h"
#include "platform/shell/service.h"
#include "platform/shell/shell_names.h"
#include "platform/shell/shell_result.h"
#include "platform/shell/transfer_errors.h"
#include "platform/shell/wildcard.h"
#include "platform/shell/worker_run.h"
#include "platform/ui/progress_window.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace platform {
namespace {

// A target folder opened, or made on the way after asking.
struct TargetFolder
{
    // An unset descriptor ends the transfer of that source, with `code` as its result.
    UniqueFd fd;
    int code = 0;
};

// Carries out one copy, move or rename request. run() hands the job to a worker thread, work()
// splits it into sources, and transferName() or renameName() turns shell paths into open folder
// descriptors before an engine touches an entry. Item failures go through record() into m_run for
// the details, while the first non-zero code becomes the result. m_replaceAll, m_declined and
// m_made last for the whole run, so an answer given for one source counts for the next.
class TransferRun
{
public:
    TransferRun(SHFILEOPSTRUCTA &op, const DriveTable &drives, RunProgress &run, RunMounts &mounts)
        : m_op(op), m_drives(drives), m_run(run), m_mounts(mounts),
          m_owner(handles().window(op.hwnd)), m_moving(op.wFunc != FO_COPY)
    {
    }

    int run()
    {
        int result = 0;
        runOnWorker(
            [&] {
                // Sources and targets are handed over together, before work() opens a drive on
                // either side. undo() comes after work() has returned and its descriptors are
                // closed, since an open one keeps a filesystem busy.
                std::vector<std::string_view> names = allNames(m_op.pFrom);
                const auto targets = allNames(m_op.pTo);
                names.insert(names.end(), targets.begin(), targets.end());
                m_mounts.make(names);
                result = work();
                m_mounts.undo();
            },
            [&] { return m_progress && m_progress->isVisible(); });
        return result;
    }

private:
    // On the worker thread.
    int work()
    {
        const auto sources = allNames(m_op.pFrom);
        const auto targets = allNames(m_op.pTo);
        if (sources.empty())
            return 0;
        // A rename takes exactly one source and one target; lists of other lengths are refused
        // before a path is parsed.
        if (m_op.wFunc == FO_RENAME)
            return finish(sources.size() == 1 && targets.size() == 1
                              ? renameName(sources[0], targets[0])
                              : ERROR_INVALID_PARAMETER);
        // Pairs, one target per source; else one folder for all.
        const bool paired = (m_op.fFlags & FOF_MULTIDESTFILES) && targets.size() == sources.size();
        if (!paired && targets.size() != 1)
            return ERROR_INVALID_PARAMETER;
        // Comes after the checks, so a refused request shows no window.
        showProgress();
        int result = 0;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const int code = transferName(sources[i], paired ? targets[i] : targets[0], paired);
            // A cancel ends the run at once, whatever failed before it. Other failures let the
            // next source go ahead, and only the first is kept: 0, ERROR_FILE_NOT_FOUND,
            // ERROR_ACCESS_DENIED gives ERROR_FILE_NOT_FOUND.
            if (code == ERROR_CANCELLED)
                return finish(code);
            if (result == 0)
                result = code;
        }
        return finish(result);
    }

    bool silent() const { return m_op.fFlags & FOF_SILENT; }
    bool noConfirmation() const { return m_op.fFlags & FOF_NOCONFIRMATION; }

    int finish(int result)
    {
        // One No to a replace question is enough to raise the flag, whatever the result is.
        // Nothing here resets it.
        if (result == ERROR_CANCELLED || m_declined)
            m_op.fAnyOperationsAborted = TRUE;
        return result;
    }

    void showProgress()
    {
        if (silent())
            return;
        // Copied out first: the packed field is not aligned for a reference.
        const char *title = m_op.lpszProgressTitle;
        const bool simple = m_op.fFlags & FOF_SIMPLEPROGRESS;
        // The caller's title counts only together with FOF_SIMPLEPROGRESS and when it is not
        // empty; otherwise the kind of run names the window.
        const QString shown = simple && title && *title ? QString::fromLocal8Bit(title)
                              : m_moving
                                  ? QCoreApplication::translate("FileOperation", "Moving...")
                                  : QCoreApplication::translate("FileOperation", "Copying...");
        // Made on the UI thread, where its timers run.
        onUiThread([&] {
            m_progress = std::make_unique<ProgressWindow>(
                m_owner, shown,
                m_moving ? QCoreApplication::translate("FileOperation", "%1 items moved")
                         : QCoreApplication::translate("FileOperation", "%1 items copied"),
                !simple, m_run);
        });
    }

    // Tells the run of a failure that ends an item, for the error box's
    // details: on drive `letter`, at `entry` unless the engine named one.
    void record(FileError error, char letter, const std::string &entry)
    {
        // Success has nothing to tell, and a cancel is the user's own choice, so neither reaches
        // the details.
        if (!error || error.fault == FileFault::Cancelled)
            return;
        if (error.entry.empty())
            error.entry = entry;
        // The letter is 0 when a path could not be parsed and so no drive is known. 'A' becomes
        // "A:", the form failureLine() puts before the entry.
        if (letter)
            error.where = {letter, ':'};
        m_run.failed(error);
    }

    // Takes the outcome of an item, good or bad: without an error it records nothing and returns
    // 0. The code has to be worked out first, because the error is moved away on the next line.
    int failed(FileError error, char letter, const std::string &entry = {})
    {
        const int code = shellResult(error);
        record(std::move(error), letter, entry);
        return code;
    }

    // What went wrong making something is told of the target; the rest, of the source.
    static bool onTarget(const FileError &error)
    {
        // Both faults are about a name in the target. Among system errors the step decides: ENOSPC
        // at Write while copying from C: to D: is told of D:, but EACCES at Look is told of C:.
        if (error.fault == FileFault::KindClash || error.fault == FileFault::NameTaken)
            return true;
        return error.fault == FileFault::System &&
               (error.step == FileStep::Make || error.step == FileStep::Write ||
                error.step == FileStep::Rename);
    }

    // Captures the RunProgress pointer by value and not this object, so copies of the callback
    // depend only on m_run staying alive.
    CopyEngine::Progress progress()
    {
        return [run = &m_run](std::string_view name) { return run->advance(name); };
    }

    // The copy engine calls this on a name clash, and the worker waits for the answer. The box is
    // skipped under FOF_NOCONFIRMATION or after an earlier Yes to All.
    CopyEngine::Answer askReplace(std::string_view name)
    {
        if (noConfirmation() || m_replaceAll)
            return CopyEngine::Answer::Replace;
        // Both values go into one arg() call, which fills the places in a single pass; chained
        // calls would also replace a "%2" that is part of a file name. The size is passed along
        // because a string_view need not end in a NUL.
        const QString text =
            QCoreApplication::translate(
                "FileOperation",
                "The target folder already has a file named \"%1\".\n\nReplace it with the one "
                "you are %2?")
                .arg(QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(name.size())),
                     m_op.wFunc == FO_COPY ? QCoreApplication::translate("FileOperation", "copying")
                     : m_op.wFunc == FO_MOVE
                         ? QCoreApplication::translate("FileOperation", "moving")
                         : QCoreApplication::translate("FileOperation", "renaming"));
        const auto answer = askOnUiThread<QMessageBox::StandardButton>([&] {
            return QMessageBox::question(
                m_owner, QCoreApplication::translate("FileOperation", "Confirm File Replace"), text,
                QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::Cancel,
                QMessageBox::No);
        });
        switch (answer) {
        case QMessageBox::YesToAll:
            m_replaceAll = true;
            return CopyEngine::Answer::Replace;
        case QMessageBox::Yes:
            return CopyEngine::Answer::Replace;
        case QMessageBox::No:
            // Remembered for finish(), since a skipped file must still show up as an aborted
            // operation.
            m_declined = true;
            return CopyEngine::Answer::Skip;
        // Cancel lands here, and so does closing the box, which Qt reports as its Cancel button.
        default:
            return CopyEngine::Answer::Cancel;
        }
    }

    bool askCreate(const std::string &folder) const
    {
        // Either flag is enough: FOF_NOCONFIRMMKDIR silences only this question,
        // FOF_NOCONFIRMATION the replace question too.
        if (noConfirmation() || (m_op.fFlags & FOF_NOCONFIRMMKDIR))
            return true;
        const QString text =
            QCoreApplication::translate("FileOperation", "The folder %1 does not exist. Create it?")
                .arg(QString::fromLocal8Bit(folder.c_str()));
        return askOnUiThread<bool>([&] {
            return QMessageBox::question(
                       m_owner, QCoreApplication::translate("FileOperation", "Create Folder"), text,
                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        });
    }

    // Each source gets its own engine, tied to its pair of drives; m_made carries over what
    // earlier sources made. The replace callback holds this object, so an engine must not outlive
    // the run.
    CopyEngine makeCopier(const OpenDrive &from, const OpenDrive &to)
    {
        CopyEngine copier(
            from.identity, to.identity, m_op.fFlags & FOF_RENAMEONCOLLISION,
            [this](std::string_view name) { return askReplace(name); }, progress());
        copier.shareMade(m_made);
        return copier;
    }

    // The folder `folders` below a drive's root, made where missing once the
    // user agrees; each step refuses links and other filesystems.
    TargetFolder openTarget(const OpenDrive &drive, char letter,
                            const std::vector<std::string> &folders)
    {
        // Nothing is deleted here: the engine serves only for openFolder(), its checked step into
        // one folder.
        const DeleteEngine way(drive.identity, false, nullptr, nullptr);
        // A duplicate, because the loop replaces and closes target.fd at each step and the drive
        // must keep its own root open. With no folders to walk, the duplicate of the root is the
        // result.
        TargetFolder target{UniqueFd(::fcntl(drive.root.get(), F_DUPFD_CLOEXEC, 0))};
        bool agreed = false;
        for (const auto &part : folders) {
            struct stat st = {};
            // Only a missing part is made. Any other failure of the look is left to openFolder()
            // below, which reports it.
            if (::fstatat(target.fd.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                errno == ENOENT) {
                // Asked once, with the full path: for A:\X\Y\Z where only X exists, one Yes covers
                // both Y and Z. A No ends the whole run as a cancel, with nothing made.
                if (!agreed && !askCreate(shellFolderName(letter, folders)))
                    return {UniqueFd(), ERROR_CANCELLED};
                agreed = true;
                // EEXIST is fine: someone else made the entry since the look, and openFolder()
                // still checks what it is.
                if (::mkdirat(target.fd.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
                    // Saved first, as building the strings for the record can change errno.
                    const int error = errno;
                    record(FileError::system(error, FileStep::Make), letter, pathTo(folders, part));
                    return {UniqueFd(), transferErrorFor(error)};
                }
            }
            FileError error;
            // The parent descriptor is used for the call and closed only by the assignment, so the
            // walk holds one folder open at a time.
            target.fd = way.openFolder(target.fd.get(), part.c_str(), error);
            if (!target.fd) {
                target.code = failed(std::move(error), letter, pathTo(folders, part));
                return target;
            }
        }
        return target;
    }

    // The folder of a shell path, which must exist.
    static UniqueFd openSource(const OpenDrive &drive, const std::vector<std::string> &folders,
                               FileError &error)
    {
        const DeleteEngine way(drive.identity, false, nullptr, nullptr);
        UniqueFd folder(::fcntl(drive.root.get(), F_DUPFD_CLOEXEC, 0));
        for (const auto &part : folders) {
            folder = way.openFolder(folder.get(), part.c_str(), error);
            if (!folder) {
                // A name set by the engine is kept; otherwise the error gets the path down to the
                // part that failed, as "DOCS/OLD" for OLD inside DOCS.
                if (error.entry.empty())
                    error.entry = pathTo(folders, part);
                return {};
            }
        }
        return folder;
    }

    // The folders down to `last`, one of them, as a path from the drive's root.
    static std::string pathTo(const std::vector<std::string> &folders, const std::string &last)
    {
        std::string path;
        for (const auto &part : folders) {
            path += path.empty() ? part : '/' + part;
            // Compares addresses, not text, so `last` must be a reference into `folders`. For the
            // second A in A, B, A this gives "A/B/A", where comparing text would stop at "A". A
            // copy passed as `last` would give the whole path.
            if (&part == &last)
                break;
        }
        return path;
    }

    // The names a source asks for, read before anything is made beside them.
    std::vector<std::string> matches(int folder, const std::string &pattern, int &code,
                                     FileError &error) const
    {
        std::vector<std::string> names;
        // A plain name has to exist, and a link counts as itself, not as what it points to.
        // FOF_FILESONLY has no say here; it filters wildcard matches only.
        if (!hasWildcard(pattern)) {
            struct stat st = {};
            if (::fstatat(folder, pattern.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                code = errno == ENOENT ? ERROR_FILE_NOT_FOUND : transferErrorFor(errno);
                error = errno == ENOENT ? FileError::rule(FileFault::NotFound)
                                        : FileError::system(errno, FileStep::Look);
            } else {
                names.push_back(pattern);
            }
            return names;
        }
        std::vector<FolderEntry> entries;
        if (!readFolder(folder, entries)) {
            code = ERROR_ACCESS_DENIED;
            // EIO stands in when errno is 0, so that the error still carries a reason.
            error = FileError::system(errno ? errno : EIO, FileStep::Read);
            return names;
        }
        const bool filesOnly = m_op.fFlags & FOF_FILESONLY;
        for (const auto &e : entries) {
            if (!matchesWildcard(pattern, e.name))
                continue;
            if (filesOnly) {
                struct stat st = {};
                // Some filesystems leave the type as DT_UNKNOWN, and then fstatat() decides. If
                // that fails, the entry stays in the list as if it were a file. A link to a folder
                // is not a folder here.
                const bool folderEntry = e.type == DT_DIR || (e.type == DT_UNKNOWN &&
                                                              ::fstatat(folder, e.name.c_str(), &st,
                                                                        AT_SYMLINK_NOFOLLOW) == 0 &&
                                                              S_ISDIR(st.st_mode));
                if (folderEntry)
                    continue;
            }
            names.push_back(e.name);
        }
        // No match is no failure: for *.TXT in a folder without such files the list is empty and
        // `code` keeps its 0, while a missing plain name ended above with ERROR_FILE_NOT_FOUND.
        return names;
    }

    // Handles one source, which a wildcard can spread over many entries. The matching names are
    // read before the target folder is opened or made, so a missing source leaves no new folder
    // behind. Returns the first failure among the entries, or ERROR_CANCELLED as soon as one is
    // cancelled.
    int transferName(std::string_view sourceName, std::string_view targetName, bool paired)
    {
        const auto source = parseShellPath(sourceName);
        const auto target = parseShellPath(targetName);
        if (!source || !target || hasWildcard(target->name)) {
            // Names the path at fault: the source if it did not parse, else the target.
            record(FileError::rule(FileFault::BadName), 0,
                   std::string(source ? targetName : sourceName));
            return ERROR_INVALID_PARAMETER;
        }
        // The root itself is never a match: only what lies inside it.
        if (source->name.empty())
            return failed(FileError::rule(FileFault::DriveRoot), source->letter);
        const auto from = openDrive(m_drives, source->letter);
        const auto to = openDrive(m_drives, target->letter);
        if (!from || !to)
            return failed(FileError::rule(FileFault::DriveGone),
                          from ? target->letter : source->letter);
        FileError error;
        const UniqueFd sourceFolder = openSource(*from, source->folders, error);
        if (!sourceFolder)
            return failed(std::move(error), source->letter);
        int code = 0;
        const auto names = matches(sourceFolder.get(), source->name, code, error);
        if (names.empty()) {
            record(std::move(error), source->letter, joined(*source, source->name));
            return code;
        }

        // A paired target is the item's full new name, unless it is a folder
        // that is there already: then, as every other target, the item goes into it.
        std::vector<std::string> folders = target->folders;
        // Stays empty when items keep their names. C:\A.TXT paired with D:\NEW.TXT sets it to
        // NEW.TXT and leaves the target at the root; if D:\NEW.TXT is a folder, the item becomes
        // D:\NEW.TXT\A.TXT. A wildcard source always takes the target as a folder.
        std::string newName;
        if (paired && !hasWildcard(source->name) && !target->name.empty() &&
            !isFolder(*to, *target))
            newName = target->name;
        else if (!target->name.empty())
            folders.push_back(target->name);

        const TargetFolder into = openTarget(*to, target->letter, folders);
        if (!into.fd)
            return into.code;

        CopyEngine copier = makeCopier(*from, *to);
        std::unique_ptr<Trash> trash;
        // Only a move with FOF_ALLOWUNDO needs the source drive's trash. If there is none, the
        // source fails before an entry is touched; it is not moved without undo.
        if (m_moving && (m_op.fFlags & FOF_ALLOWUNDO)) {
            const auto d = m_drives.drive(source->letter);
            trash = Trash::forDrive(from->root.get(), from->identity.device, d ? d->root : "");
            if (!trash)
                return failed(FileError::system(EACCES, FileStep::Trash), source->letter);
        }
        MoveEngine mover(copier, trash.get(), progress());

        int result = 0;
        for (const auto &name : names) {
            // newName is set only for a source without a wildcard, which yields one name at most,
            // so two items cannot both claim it.
            const std::string &as = newName.empty() ? name : newName;
            FileError itemError;
            if (m_moving) {
                itemError = mover.move(sourceFolder.get(), name.c_str(), into.fd.get(), as,
                                       joined(*source, name));
            } else {
                struct statx st = {};
                const int lookError = CopyEngine::look(sourceFolder.get(), name.c_str(), st);
                // Gone since it was listed: nothing to copy.
                if (lookError == ENOENT)
                    continue;
                itemError = lookError
                                ? FileError::system(lookError, FileStep::Look)
                                : copier.copy(sourceFolder.get(), name.c_str(), st, into.fd.get(),
                                              {CopyEngine::Placement::New, as});
            }
            // Settled before the error is moved into failed(). The entry uses `folders`, which
            // includes the target folder itself, and the new name on the target side, but the old
            // name on the source side.
            const bool there = onTarget(itemError);
            const std::string entry =
                there ? joined(ShellPath{target->letter, folders, {}}, as) : joined(*source, name);
            code = failed(std::move(itemError), there ? target->letter : source->letter, entry);
            // Leaves the remaining names alone; work() then skips the remaining sources too.
            if (code == ERROR_CANCELLED)
                return code;
            if (result == 0)
                result = code;
        }
        return result;
    }

    // Whether a shell path names a folder that is there now (not a link to one).
    static bool isFolder(const OpenDrive &drive, const ShellPath &path)
    {
        // The error is dropped on purpose: a parent that cannot be opened answers false, and
        // openTarget() then makes it or reports it.
        FileError error;
        const UniqueFd parent = openSource(drive, path.folders, error);
        struct stat st = {};
        return parent &&
               ::fstatat(parent.get(), path.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(st.st_mode);
    }

    int renameName(std::string_view sourceName, std::string_view targetName)
    {
        const auto source = parseShellPath(sourceName);
        if (!source || hasWildcard(source->name)) {
            record(FileError::rule(FileFault::BadName), 0, std::string(sourceName));
            return ERROR_INVALID_PARAMETER;
        }
        if (source->name.empty())
            return failed(FileError::rule(FileFault::DriveRoot), source->letter);
        // A bare name is a new name in the same folder.
        std::optional<ShellPath> target;
        // For C:\DOCS\A.TXT the target B.TXT becomes C:\DOCS\B.TXT. A target with a colon or a
        // slash, and the names "." and "..", go through parseShellPath() instead.
        if (targetName.find_first_of(":\\/") == std::string_view::npos && targetName != "." &&
            targetName != "..") {
            target = *source;
            target->name = std::string(targetName);
        } else {
            target = parseShellPath(targetName);
        }
        if (!target || target->name.empty() || hasWildcard(target->name)) {
            record(FileError::rule(FileFault::BadName), 0, std::string(targetName));
            return ERROR_INVALID_PARAMETER;
        }
        if (target->letter != source->letter) {
            // Recorded as EXDEV, the errno of a rename across filesystems, which
            // transferErrorFor() maps to the same code as returned here.
            record(FileError::system(EXDEV, FileStep::Rename), source->letter,
                   joined(*source, source->name));
            return ERROR_NOT_SAME_DEVICE;
        }
        const auto drive = openDrive(m_drives, source->letter);
        if (!drive)
            return failed(FileError::rule(FileFault::DriveGone), source->letter);
        FileError error;
        const UniqueFd folder = openSource(*drive, source->folders, error);
        if (!folder)
            return failed(std::move(error), source->letter);
        const UniqueFd targetFolder = openSource(*drive, target->folders, error);
        if (!targetFolder)
            return failed(std::move(error), source->letter);
        // Two spellings can lead to one folder, so device and inode decide and not the text of the
        // paths.
        const auto here = identityOf(folder.get());
        const auto there = identityOf(targetFolder.get());
        // A rename stays in its folder; moving elsewhere is FO_MOVE's job.
        if (!here || !there || here->device != there->device || here->inode != there->inode)
            return ERROR_INVALID_PARAMETER;
        showProgress();
        CopyEngine copier = makeCopier(*drive, *drive);
        // A rename is given no trash, even under FOF_ALLOWUNDO.
        MoveEngine mover(copier, nullptr, progress());
        FileError renamed = mover.rename(folder.get(), source->name.c_str(), target->name);
        const std::string entry =
            onTarget(renamed) ? joined(*target, target->name) : joined(*source, source->name);
        // Both paths are on one drive by now, so the source's letter fits either entry. A rename
        // that worked comes back as 0.
        return failed(std::move(renamed), source->letter, entry);
    }

    SHFILEOPSTRUCTA &m_op;
    const DriveTable &m_drives;
    RunProgress &m_run;
    RunMounts &m_mounts;
    QWidget *m_owner;
    // True for FO_RENAME as well, so a rename shows the texts of a move.
    bool m_moving;
    bool m_replaceAll = false;
    bool m_declined = false;
    std::unique_ptr<ProgressWindow> m_progress;
    // What every source of the run made in the target, so that one never lands on another.
    std::shared_ptr<CopyEngine::Made> m_made = std::make_shared<CopyEngine::Made>();
};

} // namespace

// The run object lives for this one call, so a Yes to All does not carry over to the next request.
// The arguments are held by reference, and `op` is written to when the run is aborted.
int runTransfer(SHFILEOPSTRUCTA &op, const DriveTable &drives, RunProgress &run, RunMounts &mounts)
{
    return TransferRun(op, drives, run, mounts).run();
}

} // namespace platform
