// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_operation_run.h"

#include "platform/base/run_progress.h"
#include "platform/shell/service.h"
#include "scratch_drives.h"

namespace testing {
namespace {

// Builds the structure of `op` and hands it to `run`; the lists it points
// at live until `run` returns.
template<typename Run> FileOperationResult runStructure(const FileOperation &op, const Run &run)
{
    const QByteArray from = nameList(op.from);
    const QByteArray to = nameList(op.to);
    platform::SHFILEOPSTRUCTA structure{};
    structure.hwnd = op.owner;
    structure.wFunc = op.func;
    structure.pFrom = from.constData();
    structure.pTo = to.constData();
    structure.fFlags = op.flags;
    structure.lpszProgressTitle = op.title;
    FileOperationResult answer;
    // The structure goes in by reference because the run writes its abort flag back into it, so
    // the flag is read only afterwards.
    answer.result = run(structure);
    answer.aborted = structure.fAnyOperationsAborted;
    return answer;
}

} // namespace

FileOperationRun runOperation(const platform::DriveTable &drives, const FileOperation &op,
                              platform::RunPacing *pacing)
{
    // Used only when the caller passes no pacing; it lives here so that it outlasts the run.
    platform::RunPacing standard;
    FileOperationRun run;
    // The report is filled through its pointer during the run. Assigning through the base type
    // then sets only result and aborted, which leaves that report untouched.
    static_cast<FileOperationResult &>(run) =
        runStructure(op, [&](platform::SHFILEOPSTRUCTA &structure) {
            return platform::runFileOperation(structure, drives, pacing ? *pacing : standard,
                                              &run.report);
        });
    return run;
}

FileOperationResult runOperation(platform::Service &service, const FileOperation &op)
{
    // No drive table, pacing or report is passed here, so just the result and the abort flag come
    // back.
    return runStructure(op, [&](platform::SHFILEOPSTRUCTA &structure) {
        return service.SHFileOperationA(&structure);
    });
}

} // namespace testing
