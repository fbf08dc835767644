// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording_service.h"

#include "platform/ui/cursor_resource.h"

#include <cstring>

namespace testing {

// Building a std::string from a null pointer is undefined, so null is recorded as a visible word.
std::string str(const char *s)
{
    return s ? std::string(s) : std::string("(null)");
}

namespace {

// The bytes the shell reads of a name list: up to the NUL that ends it, which
// is the second of two in a row, or a lone one at the start.
std::string nameList(const char *p)
{
    // Null gives an empty string and an empty list gives a single NUL, so a test can tell them
    // apart.
    if (!p)
        return {};
    std::size_t end = 0;
    if (p[0] == '\0')
        return std::string(1, '\0');
    // The closing NULs are kept: "a", NUL, "b", NUL, NUL comes back as all 5 bytes. A list without
    // two NULs in a row would be read past its end.
    for (;;) {
        while (p[end] != '\0')
            ++end;
        ++end;
        if (p[end] == '\0')
            return std::string(p, end + 1);
    }
}

} // namespace

void RecordingService::record(std::string function, std::vector<std::string> args)
{
    calls.push_back({std::move(function), std::move(args)});
}

std::vector<std::string> RecordingService::callNames() const
{
    std::vector<std::string> names;
    for (const Call &c : calls)
        names.push_back(c.function);
    return names;
}

std::vector<RecordingService::Call> RecordingService::callsTo(const std::string &function) const
{
    std::vector<Call> out;
    for (const Call &c : calls)
        if (c.function == function)
            out.push_back(c);
    return out;
}

// Only the first character of root picks the type, exactly as written, so "C:\" looks up 'C'.
// Null, an empty root and a drive not in driveTypes all give DRIVE_NO_ROOT_DIR.
platform::UINT RecordingService::GetDriveTypeA(const char *root)
{
    record("GetDriveTypeA", {str(root)});
    if (!root || std::strlen(root) == 0)
        return platform::DRIVE_NO_ROOT_DIR;
    const auto it = driveTypes.find(root[0]);
    return it == driveTypes.end() ? platform::DRIVE_NO_ROOT_DIR : it->second;
}

platform::DWORD_PTR RecordingService::SHGetFileInfoA(const char *path, platform::DWORD attrs,
                                                     platform::SHFILEINFOA *psfi, platform::UINT cb,
                                                     platform::UINT flags)
{
    record("SHGetFileInfoA",
           {str(path), std::to_string(attrs), std::to_string(cb), std::to_string(flags)});
    // Cleared before the lookup, so an unknown drive leaves no stale data behind. It also ends
    // both names below, since strncpy copies at most one byte less than each array holds.
    std::memset(psfi, 0, sizeof *psfi);
    const auto it = path ? displayNames.find(path[0]) : displayNames.end();
    if (it == displayNames.end())
        return 0;
    std::strncpy(psfi->szDisplayName, it->second.c_str(), sizeof psfi->szDisplayName - 1);
    std::strncpy(psfi->szTypeName, "Floppy Disk Drive", sizeof psfi->szTypeName - 1);
    psfi->iIcon = 1;
    // The icon is empty but its handle is registered, and DestroyIcon takes it out of the same
    // table.
    psfi->hIcon = platform::handles().icons.add(QIcon());
    return 1;
}

platform::BOOL RecordingService::DestroyIcon(platform::HICON icon)
{
    record("DestroyIcon", {std::to_string(icon)});
    return platform::handles().icons.remove(icon) ? platform::TRUE : platform::FALSE;
}

// Deletes and copies nothing: it stores what was asked and returns the result the test has set. op
// must not be null.
int RecordingService::SHFileOperationA(platform::SHFILEOPSTRUCTA *op)
{
    FileOp f;
    f.hwnd = op->hwnd;
    f.wFunc = op->wFunc;
    f.from = nameList(op->pFrom);
    // Kept apart from the text, so that a null pTo and a buffer holding an empty list stay
    // distinct.
    f.toIsBuffer = op->pTo != nullptr;
    f.to = nameList(op->pTo);
    f.flags = op->fFlags;
    // Read now, because the flag is overwritten before returning.
    f.abortedOnEntry = op->fAnyOperationsAborted;
    f.titleIsNull = op->lpszProgressTitle == nullptr;
    f.title = str(op->lpszProgressTitle);
    fileOps.push_back(f);
    record("SHFileOperationA", {std::to_string(op->hwnd), std::to_string(op->wFunc)});
    // Runs after the call is recorded and before the results are read, so the hook can look at
    // fileOps and still change what this call returns.
    if (duringFileOperation)
        duringFileOperation();
    op->fAnyOperationsAborted = abortedAfterCall;
    return fileOperationResult;
}

platform::BOOL RecordingService::SetVolumeLabelA(const char *root, const char *name)
{
    record("SetVolumeLabelA", {str(root), str(name)});
    return volumeLabelResult;
}

platform::HINSTANCE RecordingService::ShellExecuteA(platform::HWND hwnd, const char *op,
                                                    const char *file, const char *params,
                                                    const char *dir, int show)
{
    record("ShellExecuteA",
           {std::to_string(hwnd), str(op), str(file), str(params), str(dir), std::to_string(show)});
    if (duringShellExecute)
        duringShellExecute();
    // ShellExecuteA reports success with a value above 32, so callers see the launch as having
    // worked.
    return 42;
}

platform::HWND RecordingService::GetDesktopWindow()
{
    record("GetDesktopWindow", {});
    // Made on first use and then kept, so that later calls return the same handle. It stands for
    // no widget.
    if (!desktop)
        desktop = platform::handles().windows.add(QPointer<QWidget>());
    return desktop;
}

platform::HCURSOR RecordingService::LoadCursorA(platform::HINSTANCE instance, const char *name)
{
    record("LoadCursorA", {std::to_string(instance), str(name)});
    // A set cursorResult wins over the real resource, even when the handle it holds is 0.
    if (cursorResult)
        return *cursorResult;
    const auto cursor = platform::loadCursorResource(name);
    return cursor ? platform::handles().cursors.add(*cursor) : 0;
}

platform::BOOL RecordingService::WinHelpA(platform::HWND hwnd, const char *file,
                                          platform::UINT command, platform::ULONG_PTR data)
{
    record("WinHelpA",
           {std::to_string(hwnd), str(file), std::to_string(command), std::to_string(data)});
    return platform::TRUE;
}

// The installed unique_ptr owns the recorder; m_service is only a plain pointer to it for the life
// of the scope. Scopes have to end in the reverse order of their making, since each puts back the
// service it found.
RecordingScope::RecordingScope() : m_service(new RecordingService)
{
    m_previous = platform::installService(std::unique_ptr<platform::Service>(m_service));
}

RecordingScope::~RecordingScope()
{
    // This hands back the recorder, which is destroyed as the result is dropped, so its records
    // must be read before the scope ends.
    platform::installService(std::move(m_previous));
}

} // namespace testing
