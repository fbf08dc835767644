// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/real_service.h"

#include "platform/runs/label_write.h"
#include "platform/shell/clean_notice.h"
#include "platform/shell/drive_type.h"
#include "platform/shell/file_operation.h"
#include "platform/shell/help_viewer.h"
#include "platform/shell/shell_result.h"
#include "platform/ui/cursor_resource.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QStyle>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cstring>

namespace platform {
namespace {

// ShellExecuteA's results: above 32 is success.
constexpr HINSTANCE SE_ERR_FNF = 2;
// Still in the failure range of 32 and below, so a caller that tests for more than 32 sees an
// error.
constexpr HINSTANCE SE_ERR_NOASSOC = 31;
// Any value above 32 would read as success to a caller that follows ShellExecuteA's rule.
constexpr HINSTANCE SE_OPENED = 42;

// The size counts the closing NUL and must be at least 1, as size - 1 would wrap round for 0. With
// a size of 4, "Floppy" is stored as "Flo" and a NUL.
void copyTruncated(char *dest, std::size_t size, const std::string &s)
{
    const std::size_t n = std::min(s.size(), size - 1);
    std::memcpy(dest, s.data(), n);
    dest[n] = '\0';
}

// The index of an icon in the system image list: one slot per icon name.
std::int32_t systemIconIndex(const std::string &iconName)
{
    // The position in this array is the index handed out, so a reordering changes the numbers
    // callers get: "folder-remote" is 4. A name not listed shares 0 with "drive-harddisk".
    static const char *const names[] = {"drive-harddisk", "media-floppy", "drive-removable-media",
                                        "drive-optical", "folder-remote"};
    for (std::int32_t i = 0; i < std::int32_t(std::size(names)); ++i)
        if (iconName == names[i])
            return i;
    return 0;
}

QIcon driveIcon(const std::string &iconName)
{
    // The style's own hard disk icon stands in where the icon theme has none of that name, so the
    // lookup does not depend on the installed theme.
    const QIcon fallback = QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
    return QIcon::fromTheme(QString::fromStdString(iconName), fallback);
}

} // namespace

// Takes over the drive table and shares the pacing. Both are dereferenced later without a check,
// so neither may be null.
RealService::RealService(std::unique_ptr<DriveTable> drives, std::shared_ptr<RunPacing> pacing)
    : m_drives(std::move(drives)), m_pacing(std::move(pacing))
{
}

RealService::~RealService()
{
    // The notice holds a reference to the drive table, so it has to go before the members are
    // destroyed. If the application has already deleted it, the QPointer is null and the delete
    // does nothing.
    delete m_notice.data();
}

UINT RealService::GetDriveTypeA(const char *lpRootPathName)
{
    // A path that is no drive root and a letter the table has no drive for end in the same answer,
    // DRIVE_NO_ROOT_DIR.
    const auto letter = driveLetterOfRoot(lpRootPathName);
    if (!letter)
        return DRIVE_NO_ROOT_DIR;
    const auto drive = m_drives->drive(*letter);
    return drive ? driveType(drive->kind) : DRIVE_NO_ROOT_DIR;
}

DWORD_PTR RealService::SHGetFileInfoA(const char *pszPath, DWORD, SHFILEINFOA *psfi,
                                      UINT cbFileInfo, UINT uFlags)
{
    // A structure smaller than ours is refused before anything is written, as the memset below
    // would run past its end.
    if (!psfi || cbFileInfo < sizeof(SHFILEINFOA))
        return 0;
    // Cleared before the drive is looked up, so a caller that ignores a result of 0 still finds
    // empty strings and a zero icon handle.
    std::memset(psfi, 0, sizeof(SHFILEINFOA));
    const auto letter = driveLetterOfRoot(pszPath);
    const auto drive = letter ? m_drives->drive(*letter) : std::nullopt;
    if (!drive)
        return 0;
    if (uFlags & SHGFI_DISPLAYNAME)
        copyTruncated(psfi->szDisplayName, sizeof psfi->szDisplayName, drive->displayName);
    if (uFlags & SHGFI_TYPENAME)
        copyTruncated(psfi->szTypeName, sizeof psfi->szTypeName, drive->typeName);
    if (uFlags & SHGFI_SYSICONINDEX)
        psfi->iIcon = systemIconIndex(drive->iconName);
    // Each such call adds an entry to the icon table, which stays there until the caller hands the
    // handle to DestroyIcon.
    if (uFlags & SHGFI_ICON)
        psfi->hIcon = handles().icons.add(driveIcon(drive->iconName));
    return 1;
}

BOOL RealService::DestroyIcon(HICON hIcon)
{
    return handles().icons.remove(hIcon) ? TRUE : FALSE;
}

int RealService::SHFileOperationA(SHFILEOPSTRUCTA *lpFileOp)
{
    // Reset before the null check, so that LastFileOperationErrors does not repeat the failures of
    // an earlier run after a call that did nothing.
    m_lastReport = {};
    if (!lpFileOp)
        return ERROR_INVALID_PARAMETER;
    // The run mounts what it needs on its worker: udisks2 may take its time,
    // or wait for a password.
    const int result = runFileOperation(*lpFileOp, *m_drives, *m_pacing, &m_lastReport,
                                        [this](char letter, std::string &refusal) {
                                            return m_drives->mountForUse(letter, refusal);
                                        });
    // A Clean that failed or was cancelled has the error box to speak for it.
    if (result == 0 && !lpFileOp->fAnyOperationsAborted && isClean(*lpFileOp) &&
        QCoreApplication::instance()) {
        QCoreApplication *app = QCoreApplication::instance();
        // The notice waits for the session bus, and the callback may come after this call has
        // returned. It therefore carries its own copy of the deleted count, as the next run resets
        // m_lastReport.
        m_sessionBus.whenConnected(
            app, [this, app, deleted = m_lastReport.deleted](const QDBusConnection &bus) {
                // One notice serves all later Cleans. The application is its parent, and the
                // QPointer turns null should the application delete it first.
                if (!m_notice)
                    m_notice = new CleanNotice(*m_drives, bus, app);
                m_notice->cleaned(deleted);
            });
    }
    return result;
}

std::string RealService::LastFileOperationErrors()
{
    // The lines come in a fixed order: drives that could not be mounted, the cancel, the single
    // failures, then a count of the rest. With none of these the result is an empty string.
    QStringList lines;
    for (const auto &[drive, refusal] : m_lastReport.mountRefusals)
        lines << QString::fromLocal8Bit(drive + ' ' + refusal);
    if (m_lastReport.cancelled)
        lines << cancelLine(m_lastReport.leftByCancel);
    for (const FileError &error : m_lastReport.failures) {
        // A drive without a mount is "not there"; the line above said why.
        if (error.fault != FileFault::DriveGone ||
            !m_lastReport.mountRefusals.contains(error.where))
            lines << failureLine(error);
    }
    // The report counts all failures but may list fewer: with 120 counted and 100 listed, the last
    // line speaks of 20 more. This needs failureCount to be no smaller than the list, since the
    // subtraction is unsigned.
    const std::uint64_t more = m_lastReport.failureCount - m_lastReport.failures.size();
    // translate takes its %n as an int, so a larger count is held at INT_MAX instead of turning
    // negative.
    const int shown = more > INT_MAX ? INT_MAX : int(more);
    if (shown > 0)
        lines << QCoreApplication::translate("FileOperation", "... and %n more.", nullptr, shown);
    return lines.join(QLatin1Char('\n')).toLocal8Bit().toStdString();
}

void RealService::OnDrivesChanged(std::function<void()> changed)
{
    // The old watch ends before a new one starts, so two callbacks are never registered at once.
    // An empty function leaves it ended.
    m_watch.reset();
    if (changed)
        m_watch = m_drives->watch(std::move(changed));
}

BOOL RealService::SetVolumeLabelA(const char *lpRootPathName, const char *lpVolumeName)
{
    const auto letter = driveLetterOfRoot(lpRootPathName);
    if (!letter)
        return FALSE;
    // A null name is passed on as an empty label.
    return writeLabel(*m_drives, *letter, lpVolumeName ? lpVolumeName : "") ? TRUE : FALSE;
}

HINSTANCE RealService::ShellExecuteA(HWND, const char *lpOperation, const char *lpFile,
                                     const char *, const char *, int)
{
    // A null operation counts as "open". Other verbs, such as "print", are turned down with the
    // same result as a missing target.
    if (!lpFile || (lpOperation && std::strcmp(lpOperation, "open") != 0))
        return SE_ERR_FNF;
    // The target is a link the user clicked: it goes to the desktop as it is.
    const QUrl url = QUrl::fromEncoded(QByteArray(lpFile), QUrl::TolerantMode);
    return QDesktopServices::openUrl(url) ? SE_OPENED : SE_ERR_NOASSOC;
}

HWND RealService::GetDesktopWindow()
{
    // The desktop has no widget of its own, so its handle stands for an empty pointer. It is
    // registered once and kept, so that repeated calls return the same handle and do not fill the
    // table.
    if (!m_desktop)
        m_desktop = handles().windows.add(QPointer<QWidget>());
    return m_desktop;
}

HCURSOR RealService::LoadCursorA(HINSTANCE hInstance, const char *lpCursorName)
{
    // Only the program's own cursors are served: a module instance of 0, which Windows uses for
    // its stock cursors, gets 0 back.
    if (hInstance != HInstance || !lpCursorName)
        return 0;
    const auto cursor = loadCursorResource(lpCursorName);
    // A cursor that was found gets a new table entry at each call, so a caller that needs it often
    // should keep the handle.
    return cursor ? handles().cursors.add(*cursor) : 0;
}

BOOL RealService::WinHelpA(HWND hWndMain, const char *lpszHelp, UINT uCommand, ULONG_PTR dwData)
{
    return showHelp(hWndMain, lpszHelp, uCommand, dwData, *m_drives);
}

} // namespace platform
