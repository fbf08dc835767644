// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The handful of shell, volume and help types and constants that the forms and
// components speak. Handles are small integers from the platform's handle
// tables, so they stay 32 bits wide whatever the pointer size is.

#include <cstddef>
#include <cstdint>

namespace platform {

using BOOL = std::int32_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using HWND = std::uint32_t;
using HICON = std::uint32_t;
using HCURSOR = std::uint32_t;
using HINSTANCE = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
// Counts the terminating NUL, so a display name in the struct below holds at most 259 characters.
constexpr std::size_t MAX_PATH = 260;

// GetDriveTypeA
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// SHGetFileInfoA
constexpr UINT SHGFI_ICON = 0x0100;
// Each SHGFI value is a bit of its own, so they can be ORed: SHGFI_ICON | SHGFI_TYPENAME is
// 0x0500.
constexpr UINT SHGFI_DISPLAYNAME = 0x0200;
constexpr UINT SHGFI_TYPENAME = 0x0400;
constexpr UINT SHGFI_SYSICONINDEX = 0x4000;

struct SHFILEINFOA
{
    HICON hIcon;
    std::int32_t iIcon;
    DWORD dwAttributes;
    char szDisplayName[MAX_PATH];
    char szTypeName[80];
};
// 4 + 4 + 4 + 260 + 80 = 352, a multiple of 4, so the struct gets no padding at its end.
static_assert(sizeof(SHFILEINFOA) == 352);

// SHFileOperationA
constexpr UINT FO_MOVE = 1;
constexpr UINT FO_COPY = 2;
// The operations are plain numbers, not bits: FO_MOVE | FO_COPY would be 3, which is FO_DELETE, so
// wFunc holds exactly one of them.
constexpr UINT FO_DELETE = 3;
constexpr UINT FO_RENAME = 4;

// These are bits and combine in the 16-bit fFlags. ORing two WORDs yields an int, so storing the
// result in braces needs a cast back to WORD.
constexpr WORD FOF_MULTIDESTFILES = 0x0001;
constexpr WORD FOF_CONFIRMMOUSE = 0x0002;
constexpr WORD FOF_SILENT = 0x0004;
constexpr WORD FOF_RENAMEONCOLLISION = 0x0008;
constexpr WORD FOF_NOCONFIRMATION = 0x0010;
constexpr WORD FOF_ALLOWUNDO = 0x0040;
constexpr WORD FOF_FILESONLY = 0x0080;
constexpr WORD FOF_SIMPLEPROGRESS = 0x0100;
constexpr WORD FOF_NOCONFIRMMKDIR = 0x0200;

#pragma pack(push, 1)
// Packed to one byte, so fields after the 2-byte fFlags are misaligned: with 8-byte pointers
// fAnyOperationsAborted starts at 26. Use the fields through the struct, not through a plain BOOL
// pointer.
struct SHFILEOPSTRUCTA
{
    HWND hwnd;
    UINT wFunc;
    const char *pFrom;
    const char *pTo;
    WORD fFlags;
    BOOL fAnyOperationsAborted;
    void *hNameMappings;
    const char *lpszProgressTitle;
};
#pragma pack(pop)

// Lets the offsets below hold for either pointer size: pTo is at 12 with 4-byte pointers and at 16
// with 8-byte ones.
constexpr std::size_t kPtr = sizeof(void *);
static_assert(offsetof(SHFILEOPSTRUCTA, hwnd) == 0);
static_assert(offsetof(SHFILEOPSTRUCTA, wFunc) == 4);
static_assert(offsetof(SHFILEOPSTRUCTA, pFrom) == 8);
static_assert(offsetof(SHFILEOPSTRUCTA, pTo) == 8 + kPtr);
static_assert(offsetof(SHFILEOPSTRUCTA, fFlags) == 8 + 2 * kPtr);
static_assert(offsetof(SHFILEOPSTRUCTA, fAnyOperationsAborted) == 10 + 2 * kPtr);
static_assert(offsetof(SHFILEOPSTRUCTA, hNameMappings) == 14 + 2 * kPtr);
static_assert(offsetof(SHFILEOPSTRUCTA, lpszProgressTitle) == 14 + 3 * kPtr);
// Four pointers and 14 bytes of other fields, so 46 with 8-byte pointers.
static_assert(sizeof(SHFILEOPSTRUCTA) == 14 + 4 * kPtr); // 30 bytes with 4-byte pointers

// Results of SHFileOperationA besides 0.
constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int ERROR_PATH_NOT_FOUND = 3;
constexpr int ERROR_ACCESS_DENIED = 5;
constexpr int ERROR_INVALID_PARAMETER = 87;
constexpr int ERROR_CANCELLED = 1223;

// ShellExecuteA
constexpr int SW_SHOWNORMAL = 1;

// WinHelpA
constexpr UINT HELP_QUIT = 2;
constexpr UINT HELP_CONTENTS = 3;

} // namespace platform
