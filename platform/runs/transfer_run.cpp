// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runs/transfer_run.h"

#include "platform/base/run_progress.h"
#include "platform/fileops/copy_engine.h"
#include "platform/fileops/copy_workers.h"
#include "platform/fileops/folder_access.h"
#include "platform/fileops/move_engine.h"
#include "platform/fileops/trash.h"
#include "platform/runs/open_drive.h"
#include "platform/runs/run_face.h"
#include "platform/runs/shell_path.h"
#include "platform/runs/touched_drives.h"
#include "platform/runs/wildcard.h"
#include "platform/runs/worker_run.h"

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
    // Invalid where the folder could not be reached or the user declined to have it made; the
    // source then ends there.
    UniqueFd fd;
    FileError error; // where fd is invalid
};

// Takes a request source by source: transferAll checks how sources and targets fit together, then
// renameName or transferName resolves the names, opens the drives and hands the items to the
// engines. Failures that end an item are recorded where they occur, while the first one travels
// back as the result. The replies "yes to all" and "no" are kept for the whole run, across its
// sources.
class TransferRun : public RunWork
{
public:
    explicit TransferRun(const RunParts &parts)
        : m_parts(parts), m_moving(parts.request.action != RunAction::Copy)
    {
    }

    // On the worker thread.
    FileError run() override
    {
        FileError result = transferAll();
        // A "no" to a replace skips one item and may leave the result without a failure, so it is
        // carried by m_declined instead.
        if (result.fault == FileFault::Cancelled || m_declined)
            m_parts.outcome.anyAborted = true;
        return result;
    }

private:
    FileError transferAll()
    {
        const auto &sources = m_parts.request.sources;
        const auto &targets = m_parts.request.targets;
        // Nothing asked for is a success, and no progress window is shown for it.
        if (sources.empty())
            return {};
        if (m_parts.request.action == RunAction::Rename)
            return sources.size() == 1 && targets.size() == 1 ? renameName(sources[0], targets[0])
                                                              : FileError::rule(FileFault::BadName);
        // Pairs, one target per source; else one folder for all.
        const bool paired = m_parts.request.pairedTargets && targets.size() == sources.size();
        // Three sources with pairedTargets and one target fall back to one folder for all; with
        // two targets they fit neither way and nothing is started.
        if (!paired && targets.size() != 1)
            return FileError::rule(FileFault::BadName);
        showProgress();
        FileError result;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            FileError error = transferName(sources[i], paired ? targets[i] : targets[0], paired);
            // A cancel ends the run at once and replaces an earlier failure as the result; after
            // other failures the remaining sources are still tried.
            if (error.fault == FileFault::Cancelled)
                return error;
            if (!result)
                result = std::move(error);
        }
        return result;
    }

    void showProgress()
    {
        // Made on the UI thread, where its timers run.
        onUiThread([&] { m_parts.face.showProgress(m_parts.progress); });
    }

    // Tells the run of a failure that ends an item, for the error box's
    // details: on drive `letter`, at `entry` unless the engine named one.
    void record(FileError error, char letter, const std::string &entry)
    {
        // Callers pass results here without looking first, so success and a cancel have to drop
        // out: neither is a failure to list.
        if (!error || error.fault == FileFault::Cancelled)
            return;
        if (error.entry.empty())
            error.entry = entry;
        // The letter is 0 where a name could not be taken apart, so that there is no drive to
        // tell.
        if (letter)
            error.where = {letter, ':'};
        m_parts.progress.failed(error);
    }

    FileError failed(FileError error, char letter, const std::string &entry = {})
    {
        // record fills in entry and drive on a copy of its own, so those details reach the
        // progress but not the error returned here.
        record(error, letter, entry);
        return error;
    }

    // What went wrong making something is told of the target; the rest, of the source.
    static bool onTarget(const FileError &error)
    {
        // Both faults are about what already stands at the destination. Of the system errors, a
        // failed Read is told of the source and a failed Write of the target.
        if (error.fault == FileFault::KindClash || error.fault == FileFault::NameTaken)
            return true;
        return error.fault == FileFault::System &&
               (error.step == FileStep::Make || error.step == FileStep::Write ||
                error.step == FileStep::Rename);
    }

    // The engines know an item by its name alone; it is shown with the drive it goes to.
    DriveProgress progress(char letter) { return {m_parts.progress, std::string{letter, ':'}}; }

    CopyEngine::Answer askReplace(std::string_view name)
    {
        // m_replaceAll outlives the engine that asked, so "yes to all" given during the first
        // source also covers the later ones.
        if (!m_parts.request.confirm || m_replaceAll)
            return CopyEngine::Answer::Replace;
        switch (askOnUiThread<RunFace::Replace>([&] { return m_parts.face.askReplace(name); })) {
        case RunFace::Replace::YesToAll:
            m_replaceAll = true;
            return CopyEngine::Answer::Replace;
        case RunFace::Replace::Yes:
            return CopyEngine::Answer::Replace;
        case RunFace::Replace::No:
            // The item is skipped and the run goes on; this flag is what lets run() report that
            // something was left undone.
            m_declined = true;
            return CopyEngine::Answer::Skip;
        case RunFace::Replace::Cancel:
            break;
        }
        return CopyEngine::Answer::Cancel;
    }

    bool askCreate(const std::string &folder) const
    {
        // Either setting switched off is enough to make folders without asking.
        if (!m_parts.request.confirm || !m_parts.request.confirmNewFolders)
            return true;
        return askOnUiThread<bool>([&] { return m_parts.face.askCreateFolder(folder); });
    }

    CopyEngine makeCopier(const OpenDrive &from, const OpenDrive &to, char toLetter)
    {
        // The callback holds a pointer to this run, so the engine must not outlive it.
        CopyEngine copier(
            from.identity, to.identity, m_parts.request.renameOnCollision,
            [this](std::string_view name) { return askReplace(name); }, progress(toLetter));
        // Each source gets an engine of its own; this shared record is what carries over from one
        // to the next.
        copier.shareMade(m_made);
        // A run paced to watch each item counts what each step did: one worker.
        if (!m_parts.progress.pacing().watchesEachItem())
            copier.useWorkers(copyWorkersFor(from.root.get(), to.root.get()));
        return copier;
    }

    // The folder `folders` below a drive's root, made where missing once the
    // user agrees; each step refuses links and other filesystems.
    TargetFolder openTarget(const OpenDrive &drive, char letter,
                            const std::vector<std::string> &folders)
    {
        // A duplicate, since the loop replaces and closes this descriptor at each step while the
        // drive's root has to stay open. With no folders to walk, it is the result itself.
        TargetFolder target{UniqueFd(::fcntl(drive.root.get(), F_DUPFD_CLOEXEC, 0)), {}};
        bool agreed = false;
        for (const auto &part : folders) {
            struct stat st = {};
            // Only a missing part is made. Whatever else is wrong with it is left for
            // openFolderOnWay to find and report.
            if (::fstatat(target.fd.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                errno == ENOENT) {
                // One question covers the whole path: for "X:\a\b\c" with b and c missing, the
                // user is asked once, about "X:\a\b\c", before b is made.
                if (!agreed && !askCreate(shellFolderName(letter, folders)))
                    return {UniqueFd(), FileError::rule(FileFault::Cancelled)};
                agreed = true;
                // EEXIST means that something took the name since the look above; the open below
                // decides whether it can be used.
                if (::mkdirat(target.fd.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
                    return {UniqueFd(), failed(FileError::system(errno, FileStep::Make), letter,
                                               pathTo(folders, part))};
                }
            }
            FileError error;
            // The parent stays open during the call and is closed by the assignment, so each part
            // is looked up in the folder just opened and not by a path from the root.
            target.fd = openFolderOnWay(target.fd.get(), part.c_str(), drive.identity, error);
            if (!target.fd) {
                target.error = failed(std::move(error), letter, pathTo(folders, part));
                return target;
            }
        }
        return target;
    }

    // The folder of a shell path, which must exist.
    static UniqueFd openSource(const OpenDrive &drive, const std::vector<std::string> &folders,
                               FileError &error)
    {
        // Failures are only handed back here, not recorded: isFolder uses this walk as a mere
        // test, where a missing folder is an ordinary answer.
        UniqueFd folder(::fcntl(drive.root.get(), F_DUPFD_CLOEXEC, 0));
        for (const auto &part : folders) {
            folder = openFolderOnWay(folder.get(), part.c_str(), drive.identity, error);
            if (!folder) {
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
            // Compared by address, as a name can occur twice: in a, b, a the third part gives
            // "a/b/a", where comparing the text would stop at "a". The argument must therefore be
            // an element of the list, not a copy of one.
            if (&part == &last)
                break;
        }
        return path;
    }

    // The names a source asks for, read before anything is made beside them.
    std::vector<std::string> matches(int folder, const std::string &pattern, FileError &error) const
    {
        std::vector<std::string> names;
        if (!hasWildcard(pattern)) {
            struct stat st = {};
            // Links are not followed, so a link counts as present even where what it points to is
            // gone.
            if (::fstatat(folder, pattern.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                error = errno == ENOENT ? FileError::rule(FileFault::NotFound)
                                        : FileError::system(errno, FileStep::Look);
            } else {
                names.push_back(pattern);
            }
            return names;
        }
        std::vector<FolderEntry> entries;
        if (!readFolder(folder, entries)) {
            // A failed read that left no errno is told as EIO, or it would pass for a folder
            // without matches.
            error = FileError::system(errno ? errno : EIO, FileStep::Read);
            return names;
        }
        const bool filesOnly = m_parts.request.filesOnly;
        for (const auto &e : entries) {
            // A pattern that matches nothing gives an empty list and sets no error, unlike a plain
            // name that is missing.
            if (!matchesWildcard(pattern, e.name))
                continue;
            if (filesOnly) {
                struct stat st = {};
                // Some filesystems list entries without a type, and those are looked at one by
                // one. Where that look fails, the entry is kept as if it were no folder.
                const bool folderEntry = e.type == DT_DIR || (e.type == DT_UNKNOWN &&
                                                              ::fstatat(folder, e.name.c_str(), &st,
                                                                        AT_SYMLINK_NOFOLLOW) == 0 &&
                                                              S_ISDIR(st.st_mode));
                if (folderEntry)
                    continue;
            }
            names.push_back(e.name);
        }
        return names;
    }

    FileError transferName(std::string_view sourceName, std::string_view targetName, bool paired)
    {
        const auto source = parseShellPath(sourceName);
        const auto target = parseShellPath(targetName);
        if (!source || !target || hasWildcard(target->name)) {
            // The source is blamed first; the target is named only where the source could be taken
            // apart.
            return failed(FileError::rule(FileFault::BadName), 0,
                          std::string(source ? targetName : sourceName));
        }
        // The root itself is never a match: only what lies inside it.
        if (source->name.empty())
            return failed(FileError::rule(FileFault::DriveRoot), source->letter);
        const auto from = openDrive(m_parts.drives, source->letter);
        const auto to = openDrive(m_parts.drives, target->letter);
        if (!from || !to)
            return failed(FileError::rule(FileFault::DriveGone),
                          from ? target->letter : source->letter);
        // Noted ahead of openTarget, which may already write to the drive by making folders.
        m_parts.touched.note(*to, target->letter);
        // A copy only reads from the source's drive, so only a move has something to sync there.
        if (m_moving)
            m_parts.touched.note(*from, source->letter);
        FileError error;
        const UniqueFd sourceFolder = openSource(*from, source->folders, error);
        if (!sourceFolder)
            return failed(std::move(error), source->letter);
        const auto names = matches(sourceFolder.get(), source->name, error);
        // For a wildcard without matches the error is empty: nothing is recorded and the source
        // counts as done.
        if (names.empty())
            return failed(std::move(error), source->letter, joined(*source, source->name));

        // A paired target is the item's full new name, unless it is a folder
        // that is there already: then, as every other target, the item goes into it.
        std::vector<std::string> folders = target->folders;
        // Paired, "C:\a\f.txt" to "D:\b\g.txt" opens folder b and sets newName to "g.txt". Were
        // g.txt a folder there, both b and g.txt would be opened and the item would keep the name
        // "f.txt". A target that is a drive's root has no name and adds nothing.
        std::string newName;
        if (paired && !hasWildcard(source->name) && !target->name.empty() &&
            !isFolder(*to, *target))
            newName = target->name;
        else if (!target->name.empty())
            folders.push_back(target->name);

        TargetFolder into = openTarget(*to, target->letter, folders);
        // Already recorded by openTarget where it was a failure, so it is passed on as it is.
        if (!into.fd)
            return std::move(into.error);

        CopyEngine copier = makeCopier(*from, *to, target->letter);
        std::unique_ptr<Trash> trash;
        if (m_moving && m_parts.request.toTrash) {
            const auto d = m_parts.drives.drive(source->letter);
            trash = Trash::forDrive(from->root.get(), from->identity.device, d ? d->root : "");
            // Ends this source before any item is moved.
            if (!trash)
                return failed(FileError::system(EACCES, FileStep::Trash), source->letter);
        }
        // The mover works with the copier and the trash declared above, which are destroyed after
        // it.
        MoveEngine mover(copier, trash.get(), progress(target->letter));

        // The matches side by side where the drives allow it; their
        // questions come in their order all the same, and so do their results.
        std::vector<std::string> as, relPaths;
        // as, relPaths, results and gone all run in step with names: index i is the same item in
        // each.
        for (const auto &name : names) {
            as.push_back(newName.empty() ? name : newName);
            relPaths.push_back(joined(*source, name));
        }
        // Sized up front, because copyBeside is given references to the elements and the vector
        // must not move them.
        std::vector<FileError> results(names.size());
        std::vector<char> gone(names.size(), 0);
        if (m_moving) {
            results = mover.moveEach(sourceFolder.get(), names, into.fd.get(), as, relPaths);
        } else {
            for (std::size_t i = 0; i < names.size(); ++i) {
                struct statx st = {};
                const int lookError = look(sourceFolder.get(), names[i].c_str(), st);
                // Gone since it was listed: nothing to copy.
                gone[i] = lookError == ENOENT;
                if (lookError && !gone[i])
                    results[i] = FileError::system(lookError, FileStep::Look);
                else if (!lookError)
                    copier.copyBeside(sourceFolder.get(), names[i].c_str(), st, into.fd.get(),
                                      {CopyEngine::Placement::New, as[i]}, results[i]);
            }
            // Has to come before the results are read, since copies started side by side may still
            // be under way until here.
            copier.endBeside();
        }

        FileError result;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (gone[i])
                continue;
            const bool there = onTarget(results[i]);
            // For a target-side failure the path is built from the folders actually opened and the
            // name the item was to get, not from the source's name.
            const std::string entry =
                there ? joined(ShellPath{target->letter, folders, {}}, as[i]) : relPaths[i];
            FileError error =
                failed(std::move(results[i]), there ? target->letter : source->letter, entry);
            // Later items are not reported once a cancel is met.
            if (error.fault == FileFault::Cancelled)
                return error;
            if (!result)
                result = std::move(error);
        }
        return result;
    }

    // Whether a shell path names a folder that is there now (not a link to one).
    static bool isFolder(const OpenDrive &drive, const ShellPath &path)
    {
        // Dropped on purpose: a parent that cannot be opened just means that no such folder is
        // there.
        FileError error;
        const UniqueFd parent = openSource(drive, path.folders, error);
        struct stat st = {};
        return parent &&
               ::fstatat(parent.get(), path.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(st.st_mode);
    }

    FileError renameName(std::string_view sourceName, std::string_view targetName)
    {
        const auto source = parseShellPath(sourceName);
        if (!source || hasWildcard(source->name)) {
            return failed(FileError::rule(FileFault::BadName), 0, std::string(sourceName));
        }
        if (source->name.empty())
            return failed(FileError::rule(FileFault::DriveRoot), source->letter);
        // A bare name is a new name in the same folder.
        std::optional<ShellPath> target;
        // "." and ".." are kept from passing as new names; they go to parseShellPath, which gives
        // no value without a drive letter.
        if (targetName.find_first_of(":\\/") == std::string_view::npos && targetName != "." &&
            targetName != "..") {
            // The copy keeps letter and folders: "X:\a\old" with the new name "new" becomes
            // "X:\a\new".
            target = *source;
            target->name = std::string(targetName);
        } else {
            target = parseShellPath(targetName);
        }
        if (!target || target->name.empty() || hasWildcard(target->name)) {
            return failed(FileError::rule(FileFault::BadName), 0, std::string(targetName));
        }
        // Letters are compared before any drive is opened, and a difference is told with the errno
        // a rename across filesystems gives.
        if (target->letter != source->letter) {
            return failed(FileError::system(EXDEV, FileStep::Rename), source->letter,
                          joined(*source, source->name));
        }
        const auto drive = openDrive(m_parts.drives, source->letter);
        if (!drive)
            return failed(FileError::rule(FileFault::DriveGone), source->letter);
        m_parts.touched.note(*drive, source->letter);
        FileError error;
        const UniqueFd folder = openSource(*drive, source->folders, error);
        if (!folder)
            return failed(std::move(error), source->letter);
        const UniqueFd targetFolder = openSource(*drive, target->folders, error);
        if (!targetFolder)
            return failed(std::move(error), source->letter);
        // The folders are compared by identity, not by spelling, so a target path written
        // differently is accepted if it leads to the same folder.
        const auto here = identityOf(folder.get());
        const auto there = identityOf(targetFolder.get());
        // A rename stays in its folder; moving elsewhere is a move's job.
        if (!here || !there || !sameDirectory(*here, *there))
            return FileError::rule(FileFault::BadName);
        // Shown only once the names, the drive and the folders have passed their checks.
        showProgress();
        CopyEngine copier = makeCopier(*drive, *drive, source->letter);
        MoveEngine mover(copier, nullptr, progress(source->letter));
        // One descriptor serves for both names, as the check above proved the two folders to be
        // the same.
        FileError renamed = mover.rename(folder.get(), source->name.c_str(), target->name);
        const std::string entry =
            onTarget(renamed) ? joined(*target, target->name) : joined(*source, source->name);
        return failed(std::move(renamed), source->letter, entry);
    }

    // The struct is copied, but its members are references: the request, outcome and the rest must
    // outlive this run.
    const RunParts m_parts;
    // True for a rename too, though only transferName reads it and a rename does not go that way.
    bool m_moving;
    bool m_replaceAll = false;
    bool m_declined = false;
    // What every source of the run made in the target, so that one never lands on another.
    std::shared_ptr<CopyEngine::Made> m_made = std::make_shared<CopyEngine::Made>();
};

} // namespace

std::unique_ptr<RunWork> transferWork(const RunParts &parts)
{
    return std::make_unique<TransferRun>(parts);
}

} // namespace platform
