// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shell/handle_table.h"
#include "platform/shell/win_types.h"

#include <QCursor>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace platform {

// Every shell, volume and help call of the program goes through the installed
// service, so a test can put a recording one in its place.
class Service
{
public:
    virtual ~Service() = default;

    virtual UINT GetDriveTypeA(const char *lpRootPathName) = 0;
    virtual DWORD_PTR SHGetFileInfoA(const char *pszPath, DWORD dwFileAttributes, SHFILEINFOA *psfi,
                                     UINT cbFileInfo, UINT uFlags) = 0;
    virtual BOOL DestroyIcon(HICON hIcon) = 0;
    virtual int SHFileOperationA(SHFILEOPSTRUCTA *lpFileOp) = 0;
    virtual BOOL SetVolumeLabelA(const char *lpRootPathName, const char *lpVolumeName) = 0;
    virtual HINSTANCE ShellExecuteA(HWND hwnd, const char *lpOperation, const char *lpFile,
                                    const char *lpParameters, const char *lpDirectory,
                                    int nShowCmd) = 0;
    virtual HWND GetDesktopWindow() = 0;
    virtual HCURSOR LoadCursorA(HINSTANCE hInstance, const char *lpCursorName) = 0;
    virtual BOOL WinHelpA(HWND hWndMain, const char *lpszHelp, UINT uCommand, ULONG_PTR dwData) = 0;

    // What the last SHFileOperationA left undone, for a person: one line per
    // entry that stays, with why ("A:\DIARY.TXT: permission denied");
    // empty after a run that did everything.
    virtual std::string LastFileOperationErrors() = 0;

    // From now on calls changed, on this thread, whenever the drives may have
    // changed (one plugged in, pulled out, mounted or unmounted), so a window
    // can look again; an empty function ends that.
    virtual void OnDrivesChanged(std::function<void()> changed) = 0;
};

// The objects behind the integer handles, whichever service is installed.
struct Handles
{
    HandleTable<QPointer<QWidget>> windows;
    HandleTable<QIcon> icons;
    HandleTable<QCursor> cursors;

    QWidget *window(HWND h) const;
};

Service &service();
// Installs a service and returns the one it replaces.
std::unique_ptr<Service> installService(std::unique_ptr<Service> next);
Handles &handles();

// The module instance that LoadCursorA is given for the program's own resources.
constexpr HINSTANCE HInstance = 0x400000;

inline UINT GetDriveTypeA(const char *root)
{
    return service().GetDriveTypeA(root);
}
inline DWORD_PTR SHGetFileInfoA(const char *path, DWORD attrs, SHFILEINFOA *psfi, UINT cb,
                                UINT flags)
{
    return service().SHGetFileInfoA(path, attrs, psfi, cb, flags);
}
inline BOOL DestroyIcon(HICON h)
{
    return service().DestroyIcon(h);
}
inline int SHFileOperationA(SHFILEOPSTRUCTA *op)
{
    return service().SHFileOperationA(op);
}
inline BOOL SetVolumeLabelA(const char *root, const char *name)
{
    return service().SetVolumeLabelA(root, name);
}
inline HINSTANCE ShellExecuteA(HWND hwnd, const char *op, const char *file, const char *params,
                               const char *dir, int show)
{
    return service().ShellExecuteA(hwnd, op, file, params, dir, show);
}
inline HWND GetDesktopWindow()
{
    return service().GetDesktopWindow();
}
inline HCURSOR LoadCursorA(HINSTANCE inst, const char *name)
{
    return service().LoadCursorA(inst, name);
}
inline BOOL WinHelpA(HWND hwnd, const char *file, UINT cmd, ULONG_PTR data)
{
    return service().WinHelpA(hwnd, file, cmd, data);
}
inline std::string LastFileOperationErrors()
{
    return service().LastFileOperationErrors();
}
inline void OnDrivesChanged(std::function<void()> changed)
{
    service().OnDrivesChanged(std::move(changed));
}

} // namespace platform
