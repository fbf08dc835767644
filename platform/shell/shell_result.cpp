// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/shell_result.h"

#include "platform/shell/transfer_errors.h"
#include "platform/shell/win_types.h"

#include <QCoreApplication>
#include <QLocale>

#include <cerrno>
#include <cstring>

namespace platform {

// Turns a FileError into the shell's numeric result and into sentences for the user. Both sides
// look at the fault first and consult the errno only for FileFault::System, since the other faults
// already say what went wrong. Several faults can share one code while their words stay distinct:
// DriveGone and PathNotFound both return ERROR_PATH_NOT_FOUND but give different advice.
// failureLine builds on reasonText, which falls back to systemReason. A new fault therefore needs
// a case in both switches, or it is treated as a system error.
int shellResult(const FileError &error)
{
    switch (error.fault) {
    case FileFault::None:
        return 0;
    case FileFault::BadName:
        return ERROR_INVALID_PARAMETER;
    case FileFault::NotFound:
        return ERROR_FILE_NOT_FOUND;
    case FileFault::DriveGone:
    case FileFault::PathNotFound:
        return ERROR_PATH_NOT_FOUND;
    case FileFault::Cancelled:
        return ERROR_CANCELLED;
    // These faults mean that the entry was deliberately left alone, and they share one code. What
    // sets them apart reaches the user through reasonText.
    case FileFault::Link:
    case FileFault::OtherMount:
    case FileFault::DriveRoot:
    case FileFault::Swapped:
    case FileFault::NotCopyable:
    case FileFault::Changed:
    case FileFault::Immutable:
    case FileFault::AppendOnly:
    case FileFault::InImmutableFolder:
    case FileFault::InAppendOnlyFolder:
        return ERROR_ACCESS_DENIED;
    case FileFault::IntoItself:
        return ERROR_INVALID_PARAMETER;
    case FileFault::KindClash:
    case FileFault::NameTaken:
        return ERROR_ALREADY_EXISTS;
    // Only this fault leaves the switch, so the code below can rely on error.error being what
    // counts.
    case FileFault::System:
        break;
    }
    // A missing entry or a file in place of a folder gets the same code at every step, so these
    // two are settled before the step is looked at.
    switch (error.error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    default:
        break;
    }
    // The steps that create something at the target can fail in ways of their own, such as a full
    // drive. ENOSPC while writing goes to transferErrorFor, while EACCES at a step outside these
    // three becomes ERROR_ACCESS_DENIED.
    const bool making = error.step == FileStep::Make || error.step == FileStep::Write ||
                        error.step == FileStep::Rename;
    if (!making)
        return ERROR_ACCESS_DENIED; // what stays stays, whatever the reason
    return transferErrorFor(error.error);
}

namespace {

QString systemReason(int error)
{
    // Errno values that call for the same action from the user share a sentence; the others fall
    // through to the system's own wording.
    switch (error) {
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("FileOperation", "permission denied");
    case EROFS:
        return QCoreApplication::translate("FileOperation", "the drive is read-only");
    case EBUSY:
        return QCoreApplication::translate(
            "FileOperation", "in use by the system, or another filesystem is mounted here");
    // POSIX lets the removal of a folder that is not empty fail with either of these two, so both
    // need the same words.
    case ENOTEMPTY:
    case EEXIST:
        return QCoreApplication::translate(
            "FileOperation", "something new appeared in the folder while it was being emptied");
    case ENOENT:
        return QCoreApplication::translate("FileOperation", "not found");
    case ENOTDIR:
        return QCoreApplication::translate("FileOperation", "a folder on the way is a file");
    case EIO:
        return QCoreApplication::translate("FileOperation",
                                           "the drive reported a read or write error");
    // A used-up quota stops writing just as a full disk does, so EDQUOT is worded like ENOSPC.
    case ENOSPC:
    case EDQUOT:
        return QCoreApplication::translate("FileOperation", "the drive is full");
    case ENAMETOOLONG:
        return QCoreApplication::translate("FileOperation", "the name is too long");
    default:
        // strerror answers in the locale's encoding and may reuse its buffer, so the text is
        // converted and copied at once.
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace

QString reasonText(const FileError &error)
{
    // There is no default here, so compilers that check enum switches can point out a fault
    // without words.
    switch (error.fault) {
    case FileFault::None:
        return {};
    case FileFault::BadName:
        return QCoreApplication::translate("FileOperation", "not a name on a drive");
    case FileFault::NotFound:
        return QCoreApplication::translate("FileOperation", "not found");
    case FileFault::DriveGone:
        return QCoreApplication::translate(
            "FileOperation",
            "the drive is gone, or another one took its place: insert it and try again");
    case FileFault::PathNotFound:
        return QCoreApplication::translate("FileOperation",
                                           "the drive or a folder on the way is missing");
    case FileFault::Link:
        return QCoreApplication::translate("FileOperation",
                                           "a symbolic link on the way, which is not followed");
    case FileFault::OtherMount:
        return QCoreApplication::translate("FileOperation", "another filesystem is mounted here");
    case FileFault::DriveRoot:
        return QCoreApplication::translate("FileOperation", "the drive's own root is kept");
    case FileFault::Swapped:
        return QCoreApplication::translate("FileOperation",
                                           "a folder was replaced while the run went on");
    case FileFault::Cancelled:
        return QCoreApplication::translate("FileOperation", "cancelled");
    case FileFault::NotCopyable:
        return QCoreApplication::translate("FileOperation",
                                           "a device, pipe or socket, which is not copied");
    case FileFault::IntoItself:
        return QCoreApplication::translate("FileOperation", "a folder cannot go into itself");
    case FileFault::KindClash:
        return QCoreApplication::translate("FileOperation", "a file and a folder of the same name");
    case FileFault::NameTaken:
        return QCoreApplication::translate(
            "FileOperation",
            "the target already has this name, or one it does not tell apart from it");
    case FileFault::Changed:
        return QCoreApplication::translate(
            "FileOperation", "it changed after it was copied, so it was kept where it was");
    case FileFault::Immutable:
        return QCoreApplication::translate(
            "FileOperation",
            "marked unchangeable (immutable): clear the mark with chattr -i and try again");
    case FileFault::AppendOnly:
        return QCoreApplication::translate(
            "FileOperation", "marked append-only: clear the mark with chattr -a and try again");
    case FileFault::InImmutableFolder:
        return QCoreApplication::translate("FileOperation",
                                           "in a folder marked unchangeable (immutable): clear "
                                           "the folder's mark with chattr -i and try again");
    case FileFault::InAppendOnlyFolder:
        return QCoreApplication::translate("FileOperation",
                                           "in a folder marked append-only: clear the folder's "
                                           "mark with chattr -a and try again");
    // The fault alone says nothing here; the reason lies in the errno, which systemReason puts
    // into words.
    case FileFault::System:
        break;
    }
    return systemReason(error.error);
}

QString failureLine(const FileError &error)
{
    // File names and drive names arrive as bytes in the locale's encoding and are converted before
    // they are joined with translated text.
    const QString where = QString::fromLocal8Bit(error.where);
    // Whichever file met it, the drive is what a person acts on.
    const bool full = error.fault == FileFault::System &&
                      (error.error == ENOSPC || error.error == EDQUOT) &&
                      (error.step == FileStep::Make || error.step == FileStep::Write ||
                       error.step == FileStep::Rename);
    // ENOSPC while writing to "B:" gives "B: is full: make room on it and try again", without the
    // entry's name. At other steps the same errno takes the ordinary path below and ends in "the
    // drive is full".
    if (full)
        return where.isEmpty()
                   ? QCoreApplication::translate(
                         "FileOperation", "the target drive is full: make room on it and try again")
                   : QCoreApplication::translate("FileOperation",
                                                 "%1 is full: make room on it and try again")
                         .arg(where);
    // Without an entry the failure concerns the drive as a whole, so NotFound on "A:" reads "A:
    // not found". If the drive is unknown too, the reason stands alone.
    if (error.entry.empty())
        return where.isEmpty() ? reasonText(error) : where + QLatin1Char(' ') + reasonText(error);
    // Entries use the host's slashes while the user knows the shell's: "SUB/X.BIN" on "A:" that
    // fails with EACCES becomes "A:\SUB\X.BIN: permission denied".
    QString entry =
        QString::fromLocal8Bit(error.entry).replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (!where.isEmpty())
        entry.prepend(where + QLatin1Char('\\'));
    // The parts are joined directly and not through arg(), so a file name that contains "%1" is
    // shown as it is.
    return entry + QLatin1String(": ") + reasonText(error);
}

QString cancelLine(std::optional<std::uint64_t> left)
{
    // No value means that nothing was counted, which differs from a count of 0: that one goes on
    // to the last sentence and is shown as 0 entries.
    if (!left)
        return QCoreApplication::translate("FileOperation",
                                           "Cancelled: the run stopped before its end.");
    // The singular has its own sentence, as the one below is worded for the plural.
    if (*left == 1)
        return QCoreApplication::translate("FileOperation", "Cancelled: 1 entry was not deleted.");
    // The number is grouped as the user's locale does it: 1234 reads "1,234" in US English. The
    // cast selects the unsigned overload, so large counts do not turn negative.
    return QCoreApplication::translate("FileOperation", "Cancelled: %1 entries were not deleted.")
        .arg(QLocale().toString(qulonglong(*left)));
}

} // namespace platform
