// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/run_progress.h"
#include "platform/drives/drive_table.h"
#include "platform/runs/session_bus.h"
#include "platform/shell/file_operation.h"
#include "platform/shell/service.h"

#include <QPointer>

#include <map>
#include <memory>
#include <vector>

namespace platform {

class CleanNotice;

// The service the program runs on: the calls reach the drives of one drive
// table, the desktop and our help viewer. A Clean that succeeded is told
// through the desktop's notifications, with an Eject for removable drives.
class RealService : public Service
{
public:
    // pacing: how file operations pace their progress windows; a test
    // passes its own to hold a run where it wants it.
    explicit RealService(std::unique_ptr<DriveTable> drives,
                         std::shared_ptr<RunPacing> pacing = std::make_shared<RunPacing>());
    ~RealService() override;

    const DriveTable &Drives() const { return *m_drives; }

    UINT GetDriveTypeA(const char *lpRootPathName) override;
    DWORD_PTR SHGetFileInfoA(const char *pszPath, DWORD dwFileAttributes, SHFILEINFOA *psfi,
                             UINT cbFileInfo, UINT uFlags) override;
    BOOL DestroyIcon(HICON hIcon) override;
    int SHFileOperationA(SHFILEOPSTRUCTA *lpFileOp) override;
    BOOL SetVolumeLabelA(const char *lpRootPathName, const char *lpVolumeName) override;
    HINSTANCE ShellExecuteA(HWND hwnd, const char *lpOperation, const char *lpFile,
                            const char *lpParameters, const char *lpDirectory,
                            int nShowCmd) override;
    HWND GetDesktopWindow() override;
    HCURSOR LoadCursorA(HINSTANCE hInstance, const char *lpCursorName) override;
    BOOL WinHelpA(HWND hWndMain, const char *lpszHelp, UINT uCommand, ULONG_PTR dwData) override;
    std::string LastFileOperationErrors() override;
    void OnDrivesChanged(std::function<void()> changed) override;

private:
    std::unique_ptr<DriveTable> m_drives;
    std::unique_ptr<DriveWatch> m_watch; // ends before the table it watches
    std::shared_ptr<RunPacing> m_pacing;
    FileOperationReport m_lastReport;
    HWND m_desktop = 0;
    // Made at the first Clean that succeeded; the application's, should it
    // end first.
    QPointer<CleanNotice> m_notice;
    SessionBusLink m_sessionBus;
};

} // namespace platform
