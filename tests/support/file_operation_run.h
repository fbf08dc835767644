// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shell/file_operation.h"
#include "platform/shell/win_types.h"

#include <QByteArrayList>

namespace platform {
class RunPacing;
class Service;
} // namespace platform

namespace testing {

// Without a question or a progress window: how most tests run one.
inline constexpr platform::WORD kQuietFlags = platform::FOF_NOCONFIRMATION | platform::FOF_SILENT;
// The same for a copy or move that makes the target folders it needs.
inline constexpr platform::WORD kQuietTransferFlags = kQuietFlags | platform::FOF_NOCONFIRMMKDIR;

// A file operation as a program hands it to the shell. The names become the
// structure's double-NUL lists only for the run, so they live as long as it.
// Every member has its default, so that a test names only what it sets.
struct FileOperation
{
    platform::UINT func = platform::FO_DELETE;
    QByteArrayList from{};
    QByteArrayList to{};
    platform::WORD flags = kQuietFlags;
    platform::HWND owner = 0;
    const char *title = nullptr;
};

// What the structure gives back: the result, and fAnyOperationsAborted.
struct FileOperationResult
{
    int result = -1;
    platform::BOOL aborted = platform::FALSE;
};

// The same, with the report of a run on a drive table.
struct FileOperationRun : FileOperationResult
{
    platform::FileOperationReport report{};
};

// runFileOperation of `op` on `drives`, paced by `pacing`, else as the desktop is.
FileOperationRun runOperation(const platform::DriveTable &drives, const FileOperation &op,
                              platform::RunPacing *pacing = nullptr);

// The service's SHFileOperationA of `op`; what else it left, the service tells.
FileOperationResult runOperation(platform::Service &service, const FileOperation &op);

} // namespace testing
