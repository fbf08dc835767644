// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/file_operation_face.h"

#include "platform/shell/progress_texts.h"
#include "platform/shell/service.h"
#include "platform/ui/progress_window.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace platform {

// Puts the progress and the questions of one file operation before the user. The operation's flags
// and function choose the wording, and each question blocks in a message box until it is answered,
// then returns the choice to the caller. The operation is held by reference, so it must outlive
// this object. The owner is a QPointer, which turns null if that window is destroyed, leaving
// later boxes without a parent. Everything here touches widgets, which Qt allows only on the GUI
// thread.
FileOperationFace::FileOperationFace(const SHFILEOPSTRUCTA &op)
    : m_op(op), m_owner(handles().window(op.hwnd))
{
}

// Defined here, where ProgressWindow is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
FileOperationFace::~FileOperationFace() = default;

void FileOperationFace::showProgress(RunProgress &run)
{
    // A silent run leaves m_progress null, so progressUp stays false throughout.
    if (m_op.fFlags & FOF_SILENT)
        return;
    m_progress = std::make_unique<ProgressWindow>(m_owner, progressTexts(m_op), run);
}

bool FileOperationFace::progressUp() const
{
    return m_progress && m_progress->isVisible();
}

bool FileOperationFace::confirmDelete(std::uint64_t count)
{
    // The trash flag picks the verb and the count picks singular or plural: 3 with FOF_ALLOWUNDO
    // asks about moving "these 3 items" to the trash.
    const QString question =
        (m_op.fFlags & FOF_ALLOWUNDO)
            ? (count == 1
                   ? QCoreApplication::translate(
                         "FileOperation", "Are you sure you want to move this item to the trash?")
                   : QCoreApplication::translate(
                         "FileOperation", "Are you sure you want to move these %1 items to the "
                                          "trash?")
                         .arg(count))
            : (count == 1
                   ? QCoreApplication::translate(
                         "FileOperation", "Are you sure you want to permanently delete this item?")
                   : QCoreApplication::translate(
                         "FileOperation", "Are you sure you want to permanently delete these %1 "
                                          "items?")
                         .arg(count));
    const QString title = (m_op.fFlags & FOF_ALLOWUNDO)
                              ? QCoreApplication::translate("FileOperation", "Move to the Trash")
                              : QCoreApplication::translate("FileOperation", "Delete Items");
    return QMessageBox::question(m_owner, title, question, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

RunFace::Replace FileOperationFace::askReplace(std::string_view name)
{
    // Both values go into one arg call, so a file name that itself contains "%2" is left as it is.
    // The name's length is passed along because a string_view need not end in a null.
    const QString text =
        QCoreApplication::translate(
            "FileOperation",
            "The target folder already has a file named \"%1\".\n\nReplace it with the one "
            "you are %2?")
            .arg(QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(name.size())),
                 m_op.wFunc == FO_COPY ? QCoreApplication::translate("FileOperation", "copying")
                 : m_op.wFunc == FO_MOVE
                     ? QCoreApplication::translate("FileOperation", "moving")
                     : QCoreApplication::translate("FileOperation", "renaming"));
    // No is the default button, so pressing Enter at once does not replace the file.
    switch (QMessageBox::question(
        m_owner, QCoreApplication::translate("FileOperation", "Confirm File Replace"), text,
        QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::Cancel,
        QMessageBox::No)) {
    case QMessageBox::YesToAll:
        return Replace::YesToAll;
    case QMessageBox::Yes:
        return Replace::Yes;
    case QMessageBox::No:
        return Replace::No;
    // Cancel lands here, as does closing the box, since Qt treats Cancel as its escape button.
    default:
        return Replace::Cancel;
    }
}

bool FileOperationFace::askCreateFolder(const std::string &folder)
{
    const QString text =
        QCoreApplication::translate("FileOperation", "The folder %1 does not exist. Create it?")
            .arg(QString::fromLocal8Bit(folder.c_str()));
    return QMessageBox::question(m_owner,
                                 QCoreApplication::translate("FileOperation", "Create Folder"),
                                 text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

} // namespace platform
