// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/progress_texts.h"

#include "platform/runs/shell_path.h"
#include "platform/shell/shell_names.h"

#include <QCoreApplication>

namespace platform {
namespace {

// The drives of a name list, each once, in the list's order.
QStringList drivesOf(const char *list)
{
    // A list that names files on A:, then B:, then A: again gives "A:" and "B:", since a drive
    // already listed is not added twice. A null list gives no drives.
    QStringList drives;
    for (const std::string_view name : allNames(list)) {
        // A name that does not parse as a shell path is passed over, so one odd name does not cost
        // the others their place in the title.
        const auto path = parseShellPath(name);
        if (!path)
            continue;
        const QString drive = QString(QLatin1Char(path->letter)) + QLatin1Char(':');
        if (!drives.contains(drive))
            drives.append(drive);
    }
    return drives;
}

// "Deleting from B:", or the bare "Deleting..." where no name has a drive.
QString titleFor(const SHFILEOPSTRUCTA &op)
{
    // This flag changes the wording of deletes only; copies, moves and renames never look at it.
    const bool toTrash = op.fFlags & FOF_ALLOWUNDO;
    // A copy or a move is named by where it goes, the rest by where they work.
    const char *names = op.wFunc == FO_COPY || op.wFunc == FO_MOVE ? op.pTo : op.pFrom;
    const QString drives = driveList(drivesOf(names));
    // With no drive to name, the sentences with %1 would be left with a gap, so the bare ones are
    // used instead.
    if (drives.isEmpty()) {
        if (op.wFunc == FO_DELETE)
            return toTrash ? QCoreApplication::translate("FileOperation", "Moving to the trash...")
                           : QCoreApplication::translate("FileOperation", "Deleting...");
        return op.wFunc == FO_COPY ? QCoreApplication::translate("FileOperation", "Copying...")
                                   : QCoreApplication::translate("FileOperation", "Moving...");
    }
    // Copy and move fill %1 with target drives, delete and rename with source drives, matching the
    // choice of names above.
    switch (op.wFunc) {
    case FO_DELETE:
        return (toTrash
                    ? QCoreApplication::translate("FileOperation", "Moving from %1 to the trash")
                    : QCoreApplication::translate("FileOperation", "Deleting from %1"))
            .arg(drives);
    case FO_COPY:
        return QCoreApplication::translate("FileOperation", "Copying to %1").arg(drives);
    case FO_RENAME:
        return QCoreApplication::translate("FileOperation", "Renaming on %1").arg(drives);
    default:
        return QCoreApplication::translate("FileOperation", "Moving to %1").arg(drives);
    }
}

} // namespace

QString driveList(const QStringList &drives)
{
    // value(0) gives an empty string for an empty list, where first() would need an element.
    // titleFor relies on that empty result to pick its bare titles.
    if (drives.size() < 2)
        return drives.value(0);
    QString list = drives.first();
    // The loop stops before the last drive, which is joined with "and" below. For A:, B: and C: it
    // runs once and makes "A:, B:"; for two drives it does not run at all.
    for (qsizetype i = 1; i + 1 < drives.size(); ++i)
        list = QCoreApplication::translate("FileOperation", "%1, %2").arg(list, drives[i]);
    return QCoreApplication::translate("FileOperation", "%1 and %2").arg(list, drives.last());
}

ProgressTexts progressTexts(const SHFILEOPSTRUCTA &op)
{
    ProgressTexts texts;
    // Copied out first: the packed field is not aligned for a reference.
    const char *title = op.lpszProgressTitle;
    const bool simple = op.fFlags & FOF_SIMPLEPROGRESS;
    // The caller's title needs both the flag and some text: a null or empty title falls back to
    // the one built from the drives.
    texts.title = simple && title && *title ? QString::fromLocal8Bit(title) : titleFor(op);
    const bool toTrash = op.fFlags & FOF_ALLOWUNDO;
    // The %1 in these texts stays unfilled here, because the count is not known when the words are
    // chosen.
    switch (op.wFunc) {
    case FO_DELETE:
        texts.done =
            toTrash ? QCoreApplication::translate("FileOperation", "%1 items moved to the trash")
                    : QCoreApplication::translate("FileOperation", "%1 items deleted");
        break;
    case FO_COPY:
        texts.done = QCoreApplication::translate("FileOperation", "%1 items copied");
        break;
    default:
        texts.done = QCoreApplication::translate("FileOperation", "%1 items moved");
        break;
    }
    // With FOF_SIMPLEPROGRESS the item text keeps its default from ProgressTexts. Otherwise %1 and
    // %2 are left open, as in the count.
    if (!simple)
        texts.item = op.wFunc == FO_COPY || op.wFunc == FO_MOVE
                         ? QCoreApplication::translate("FileOperation", "%1 to %2")
                         : QCoreApplication::translate("FileOperation", "%1 on %2");
    return texts;
}

} // namespace platform
