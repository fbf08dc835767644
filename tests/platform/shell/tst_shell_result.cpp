// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/shell_result.h"
#include "platform/shell/transfer_errors.h"
#include "platform/shell/win_types.h"

#include <QTest>

#include <cerrno>
#include <utility>

using namespace platform;

// Table-driven checks of two translations of a FileError: shellResult gives the Win32-style code
// for it, failureLine the English line a person reads. Each _data slot fills a table, and Qt Test
// runs the slot of the same name once per row, handing the values over through columns fetched by
// name. The code depends on the failed step as well as on errno; the line also depends on the path
// and on the drive held in `where`. The metatype declaration lets a FileError be a column's value.
Q_DECLARE_METATYPE(platform::FileError)

class TestShellResult : public QObject
{
    Q_OBJECT

private slots:
    void codes_data();
    void codes();
    void lines_data();
    void lines();
};

void TestShellResult::codes_data()
{
    QTest::addColumn<FileError>("error");
    // Qt Test checks each streamed value against its column's type and order, so a change here has
    // to be made in each row and in the QFETCH lines of codes().
    QTest::addColumn<int>("code");
    const auto sys = [](int e, FileStep step) { return FileError::system(e, step); };
    const auto rule = [](FileFault f) { return FileError::rule(f); };

    // A default-constructed FileError means success and has to give 0.
    QTest::newRow("nothing wrong") << FileError{} << 0;
    QTest::newRow("a name that is no drive's")
        << rule(FileFault::BadName) << ERROR_INVALID_PARAMETER;
    QTest::newRow("drive gone") << rule(FileFault::DriveGone) << ERROR_PATH_NOT_FOUND;
    QTest::newRow("named, not there") << rule(FileFault::NotFound) << ERROR_FILE_NOT_FOUND;
    QTest::newRow("folder on the way missing")
        << rule(FileFault::PathNotFound) << ERROR_PATH_NOT_FOUND;
    QTest::newRow("cancelled") << rule(FileFault::Cancelled) << ERROR_CANCELLED;
    // These faults share one code, so the enum's number in the row name is what tells a failing
    // one apart.
    for (const FileFault f :
         {FileFault::Link, FileFault::OtherMount, FileFault::DriveRoot, FileFault::Swapped,
          FileFault::Immutable, FileFault::AppendOnly, FileFault::InImmutableFolder,
          FileFault::InAppendOnlyFolder, FileFault::NotCopyable, FileFault::Changed})
        QTest::addRow("refused %d", int(f)) << rule(f) << ERROR_ACCESS_DENIED;
    QTest::newRow("into itself") << rule(FileFault::IntoItself) << ERROR_INVALID_PARAMETER;
    QTest::newRow("file over folder") << rule(FileFault::KindClash) << ERROR_ALREADY_EXISTS;
    QTest::newRow("name made by this run") << rule(FileFault::NameTaken) << ERROR_ALREADY_EXISTS;

    // What stays stays: a removing step gives no code of a making one.
    QTest::newRow("remove: gone") << sys(ENOENT, FileStep::Remove) << ERROR_FILE_NOT_FOUND;
    QTest::newRow("remove: not a folder") << sys(ENOTDIR, FileStep::Remove) << ERROR_PATH_NOT_FOUND;
    QTest::newRow("remove: denied") << sys(EACCES, FileStep::Remove) << ERROR_ACCESS_DENIED;
    // The errno alone does not settle the code: ENOTEMPTY is ERROR_ACCESS_DENIED here, but
    // ERROR_ALREADY_EXISTS in the making steps below.
    QTest::newRow("remove: refilled folder")
        << sys(ENOTEMPTY, FileStep::Remove) << ERROR_ACCESS_DENIED;
    QTest::newRow("flush: I/O error") << sys(EIO, FileStep::Flush) << ERROR_ACCESS_DENIED;
    QTest::newRow("trash: full") << sys(EEXIST, FileStep::Trash) << ERROR_ACCESS_DENIED;
    // A making step speaks as the copy's codes always have.
    const std::pair<int, int> making[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND}, {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {ENOSPC, ERROR_DISK_FULL},      {EDQUOT, ERROR_DISK_FULL},
        {EEXIST, ERROR_ALREADY_EXISTS}, {ENOTEMPTY, ERROR_ALREADY_EXISTS},
        {EXDEV, ERROR_NOT_SAME_DEVICE}, {EINVAL, ERROR_INVALID_PARAMETER},
        {EACCES, ERROR_ACCESS_DENIED},  {EROFS, ERROR_ACCESS_DENIED},
        {EIO, ERROR_ACCESS_DENIED},
    };
    // Eleven errno values with three steps give 33 rows; step and errno both go into the name to
    // keep the rows distinct.
    for (const auto &[e, code] : making)
        for (const FileStep step : {FileStep::Make, FileStep::Write, FileStep::Rename})
            QTest::addRow("making step %d: errno %d", int(step), e) << sys(e, step) << code;
}

void TestShellResult::codes()
{
    QFETCH(FileError, error);
    QFETCH(int, code);
    QCOMPARE(shellResult(error), code);
}

void TestShellResult::lines_data()
{
    QTest::addColumn<FileError>("error");
    QTest::addColumn<QString>("line");
    // The path is kept relative and with forward slashes, the drive apart from it in `where`.
    // failureLine joins them: "A:" and "PHOTOS/2026/BEACH.JPG" become "A:\PHOTOS\2026\BEACH.JPG".
    FileError deep = FileError::system(EACCES, FileStep::Remove, "PHOTOS/2026/BEACH.JPG");
    deep.where = "A:";
    FileError mount = FileError::rule(FileFault::OtherMount, "MNT");
    mount.where = "B:";
    FileError drive = FileError::rule(FileFault::DriveGone);
    drive.where = "A:";
    QTest::newRow("entry deep down") << deep << "A:\\PHOTOS\\2026\\BEACH.JPG: permission denied";
    QTest::newRow("a rule") << mount << "B:\\MNT: another filesystem is mounted here";
    // Without a path the line names the drive alone, with no backslash after "A:".
    QTest::newRow("the drive itself")
        << drive << "A: the drive is gone, or another one took its place: insert it and try again";
    // Without a drive in `where` the path stands alone, with nothing put before it.
    QTest::newRow("read-only") << FileError::system(EROFS, FileStep::Remove, "X")
                               << "X: the drive is read-only";
    // A full target names the drive, whichever file or step met it.
    for (const auto &[e, step] :
         {std::pair{ENOSPC, FileStep::Write}, std::pair{ENOSPC, FileStep::Make},
          std::pair{EDQUOT, FileStep::Rename}}) {
        // The path is set on purpose: the expected line must leave "D/BIG.BIN" out.
        FileError full = FileError::system(e, step, "D/BIG.BIN");
        full.where = "B:";
        QTest::addRow("full: errno %d, step %d", e, int(step))
            << full << "B: is full: make room on it and try again";
    }
    QTest::newRow("full, drive not known") << FileError::system(ENOSPC, FileStep::Write)
                                           << "the target drive is full: make room on it and try "
                                              "again";
    // The same ENOSPC as above, but from a Trash step, so the line keeps the file's path and gives
    // no advice to make room.
    FileError trashFull = FileError::system(ENOSPC, FileStep::Trash, "OLD.TXT");
    trashFull.where = "A:";
    QTest::newRow("no room for the trash's note: not a full target")
        << trashFull << "A:\\OLD.TXT: the drive is full";
}

void TestShellResult::lines()
{
    QFETCH(FileError, error);
    QFETCH(QString, line);
    QCOMPARE(failureLine(error), line);
}

QTEST_MAIN(TestShellResult)
#include "tst_shell_result.moc"
