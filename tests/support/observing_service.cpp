// SPDX-License-Identifier: GPL-3.0-or-later
#include "observing_service.h"

using namespace platform;

namespace testing {

ObservingService::ObservingService(std::unique_ptr<Service> inner) : m_inner(std::move(inner)) {}

UINT ObservingService::GetDriveTypeA(const char *root)
{
    return m_inner->GetDriveTypeA(root);
}

DWORD_PTR ObservingService::SHGetFileInfoA(const char *path, DWORD attrs, SHFILEINFOA *psfi,
                                           UINT cb, UINT flags)
{
    return m_inner->SHGetFileInfoA(path, attrs, psfi, cb, flags);
}

BOOL ObservingService::DestroyIcon(HICON icon)
{
    return m_inner->DestroyIcon(icon);
}

int ObservingService::SHFileOperationA(SHFILEOPSTRUCTA *op)
{
    const int result = m_inner->SHFileOperationA(op);
    fileOps.push_back({result, op ? BOOL(op->fAnyOperationsAborted) : FALSE});
    return result;
}

BOOL ObservingService::SetVolumeLabelA(const char *root, const char *name)
{
    return m_inner->SetVolumeLabelA(root, name);
}

HINSTANCE ObservingService::ShellExecuteA(HWND hwnd, const char *op, const char *file,
                                          const char *params, const char *dir, int show)
{
    return m_inner->ShellExecuteA(hwnd, op, file, params, dir, show);
}

HWND ObservingService::GetDesktopWindow()
{
    return m_inner->GetDesktopWindow();
}

HCURSOR ObservingService::LoadCursorA(HINSTANCE instance, const char *name)
{
    return m_inner->LoadCursorA(instance, name);
}

BOOL ObservingService::WinHelpA(HWND hwnd, const char *file, UINT command, ULONG_PTR data)
{
    return m_inner->WinHelpA(hwnd, file, command, data);
}

std::string ObservingService::LastFileOperationErrors()
{
    return m_inner->LastFileOperationErrors();
}

void ObservingService::OnDrivesChanged(std::function<void()> changed)
{
    m_inner->OnDrivesChanged(std::move(changed));
}

} // namespace testing
