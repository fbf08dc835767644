// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shell/service.h"

#include <memory>
#include <vector>

namespace testing {

// Passes every call to the service it wraps and keeps what each file
// operation returned, so an end-to-end test can hold the error box it saw
// against the result behind it.
class ObservingService : public platform::Service
{
public:
    struct FileOpResult
    {
        int result = 0;
        platform::BOOL aborted = 0;
    };

    explicit ObservingService(std::unique_ptr<platform::Service> inner);

    std::vector<FileOpResult> fileOps;

    platform::UINT GetDriveTypeA(const char *root) override;
    platform::DWORD_PTR SHGetFileInfoA(const char *path, platform::DWORD attrs,
                                       platform::SHFILEINFOA *psfi, platform::UINT cb,
                                       platform::UINT flags) override;
    platform::BOOL DestroyIcon(platform::HICON icon) override;
    int SHFileOperationA(platform::SHFILEOPSTRUCTA *op) override;
    platform::BOOL SetVolumeLabelA(const char *root, const char *name) override;
    platform::HINSTANCE ShellExecuteA(platform::HWND hwnd, const char *op, const char *file,
                                      const char *params, const char *dir, int show) override;
    platform::HWND GetDesktopWindow() override;
    platform::HCURSOR LoadCursorA(platform::HINSTANCE instance, const char *name) override;
    platform::BOOL WinHelpA(platform::HWND hwnd, const char *file, platform::UINT command,
                            platform::ULONG_PTR data) override;
    std::string LastFileOperationErrors() override;
    void OnDrivesChanged(std::function<void()> changed) override;

private:
    std::unique_ptr<platform::Service> m_inner;
};

} // namespace testing
