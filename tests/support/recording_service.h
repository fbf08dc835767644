// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shell/service.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing {

// A platform service that records every call with its arguments and answers
// from what the test set up. Icon handles come from the real handle table,
// so a test can count the live ones.
class RecordingService : public platform::Service
{
public:
    struct Call
    {
        std::string function;
        std::vector<std::string> args;
    };
    // SHFileOperationA's record as it was during the call.
    struct FileOp
    {
        platform::HWND hwnd = 0;
        platform::UINT wFunc = 0;
        std::string from; // the whole double-NUL buffer
        std::string to;
        bool toIsBuffer = false;
        platform::WORD flags = 0;
        platform::BOOL abortedOnEntry = 0;
        bool titleIsNull = true;
        std::string title;
    };

    std::vector<Call> calls;
    std::vector<FileOp> fileOps;

    // Answers.
    std::map<char, platform::UINT> driveTypes; // by lower-case letter; others DRIVE_NO_ROOT_DIR
    std::map<char, std::string> displayNames;  // by lower-case letter
    int fileOperationResult = 0;
    std::string fileOperationErrors; // what LastFileOperationErrors answers; not a recorded call
    platform::BOOL abortedAfterCall = 0;       // written into the record by each call
    std::function<void()> duringFileOperation; // runs inside SHFileOperationA
    std::function<void()> duringShellExecute;  // runs inside ShellExecuteA
    platform::BOOL volumeLabelResult = platform::TRUE;
    std::optional<platform::HCURSOR> cursorResult; // unset: a real cursor from the resources

    std::vector<std::string> callNames() const;
    std::vector<Call> callsTo(const std::string &function) const;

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
    std::string LastFileOperationErrors() override { return fileOperationErrors; }
    // Not a recorded call: the test tells of a change through drivesChanged.
    void OnDrivesChanged(std::function<void()> changed) override
    {
        drivesChanged = std::move(changed);
    }
    std::function<void()> drivesChanged; // what the window asked to be told; empty when nothing

    platform::HWND desktop = 0;

private:
    void record(std::string function, std::vector<std::string> args);
};

// Installs a recording service for the life of the object.
class RecordingScope
{
public:
    RecordingScope();
    ~RecordingScope();
    RecordingService &service() { return *m_service; }

private:
    RecordingService *m_service;
    std::unique_ptr<platform::Service> m_previous;
};

// "(null)" for a null pointer, the text otherwise.
std::string str(const char *s);

} // namespace testing
