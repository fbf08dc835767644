// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/file_operation.h"

#include "platform/base/run_progress.h"
#include "platform/runs/file_run.h"
#include "platform/shell/file_operation_face.h"
#include "platform/shell/shell_names.h"
#include "platform/shell/shell_result.h"

#include <algorithm>
#include <optional>
#include <string>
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
//                             device, pipe or socket to copy; a move whose source
//                             changed after its copy keeps what changed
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

std::vector<std::string> names(const char *list)
{
    std::vector<std::string> all;
    for (const std::string_view name : allNames(list))
        all.emplace_back(name);
    return all;
}

std::optional<RunAction> actionOf(UINT func)
{
    switch (func) {
    case FO_DELETE:
        return RunAction::Delete;
    case FO_COPY:
        return RunAction::Copy;
    case FO_MOVE:
        return RunAction::Move;
    case FO_RENAME:
        return RunAction::Rename;
    }
    return std::nullopt;
}

} // namespace

int runFileOperation(SHFILEOPSTRUCTA &op, const DriveTable &drives, RunPacing &pacing,
                     FileOperationReport *report, const DriveMounter &mount)
{
    op.fAnyOperationsAborted = FALSE;
    const auto action = actionOf(op.wFunc);
    if (!op.pFrom || !action)
        return ERROR_INVALID_PARAMETER;
    RunRequest request;
    request.action = *action;
    request.sources = names(op.pFrom);
    if (*action != RunAction::Delete)
        request.targets = names(op.pTo);
    request.pairedTargets = op.fFlags & FOF_MULTIDESTFILES;
    request.toTrash = op.fFlags & FOF_ALLOWUNDO;
    request.filesOnly = op.fFlags & FOF_FILESONLY;
    request.confirm = !(op.fFlags & FOF_NOCONFIRMATION);
    request.confirmNewFolders = !(op.fFlags & FOF_NOCONFIRMMKDIR);
    request.renameOnCollision = op.fFlags & FOF_RENAMEONCOLLISION;
    FileOperationFace face(op);
    RunOutcome outcome = runFiles(request, drives, pacing, face, mount);
    if (outcome.anyAborted)
        op.fAnyOperationsAborted = TRUE;
    const int result = shellResult(outcome.result);
    if (report)
        *report = std::move(outcome);
    return result;
}

int runFileOperation(SHFILEOPSTRUCTA &op, const DriveTable &drives)
{
    RunPacing standard;
    return runFileOperation(op, drives, standard);
}

bool isClean(const SHFILEOPSTRUCTA &op)
{
    // What goes to the trash stays on the drive; a files-only delete keeps the folders.
    if (op.wFunc != FO_DELETE || (op.fFlags & (FOF_ALLOWUNDO | FOF_FILESONLY)))
        return false;
    const std::vector<std::string_view> sources = allNames(op.pFrom);
    return !sources.empty() &&
           std::all_of(sources.begin(), sources.end(), [](std::string_view name) {
               return name.size() == 6 &&
                      driveLetterOfRoot(std::string(name.substr(0, 2)).c_str()) &&
                      name.substr(2) == "\\*.*";
           });
}

} // namespace platform
