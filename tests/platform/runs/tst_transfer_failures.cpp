// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/real_service.h"
#include "platform/shell/shell_result.h"
#include "platform/shell/transfer_errors.h"

#include "tests/support/file_operation_run.h"
#include "tests/support/privilege.h"
#include "tests/support/scratch_drives.h"

#include <QApplication>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace platform;
using testing::runOperation;
namespace fs = std::filesystem;

namespace {

constexpr WORD kQuiet = testing::kQuietTransferFlags;

// Makes the missing folders first, as a stream creates only the file itself; a file already there
// is overwritten.
void makeFile(const fs::path &file, std::size_t size)
{
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so all the bytes have been handed
    // to the file before a run reads it.
    std::ofstream(file, std::ios::binary) << std::string(size, 'z');
}

} // namespace

// What ends a copy, a move or a rename reaches the error box's details, the
// drive that is full named as such.
class TestTransferFailures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fullTargetIsNamed_data();
    void fullTargetIsNamed();
    void otherFailuresAreTold_data();
    void otherFailuresAreTold();
    void firstRefusedMatchIsTheResult_data();
    void firstRefusedMatchIsTheResult();

private:
    fs::path a() const { return m_scratch->a(); }
    fs::path b() const { return m_scratch->b(); }

    std::unique_ptr<testing::ScratchDrives> m_scratch;
    // Set once for the whole program and read by fullTargetIsNamed alone: the other tests mount
    // nothing and run without it.
    bool m_canMount = false;
};

void TestTransferFailures::initTestCase()
{
    // The answer is kept, not verified, so that a machine which refuses mounts skips one test
    // instead of failing them all.
    m_canMount = testing::enterPrivateMountNamespace();
}

void TestTransferFailures::init()
{
    // Qt Test calls init before each data row, so every row starts on new drives and sees nothing
    // an earlier row copied, moved or left behind.
    m_scratch = std::make_unique<testing::ScratchDrives>();
    QVERIFY(m_scratch->valid());
}

void TestTransferFailures::cleanup()
{
    // By now the locals of the test function, its mount and its service among them, are destroyed,
    // so the scratch drives go last.
    m_scratch.reset();
}

void TestTransferFailures::fullTargetIsNamed_data()
{
    QTest::addColumn<uint>("func");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");

    QTest::newRow("copy of a file") << FO_COPY << QByteArray("A:\\big.bin") << QByteArray("B:\\");
    // The file that does not fit lies inside the folder here, yet the details expected are the
    // same as for a single file: the drive, not the file.
    QTest::newRow("copy of a folder") << FO_COPY << QByteArray("A:\\d") << QByteArray("B:\\backup");
    // B: is a mount of its own in this test, so a move cannot be a plain rename: the data has to
    // be copied across before the source may go.
    QTest::newRow("move") << FO_MOVE << QByteArray("A:\\big.bin") << QByteArray("B:\\");
    QTest::newRow("copy by wildcard") << FO_COPY << QByteArray("A:\\*.bin") << QByteArray("B:\\");
}

void TestTransferFailures::fullTargetIsNamed()
{
    QFETCH(uint, func);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    // Mounted before the service is made, and as the earlier local it also outlives the service.
    testing::ScopedMount mount({}, b(), "1m");
    QVERIFY(mount.ok());
    // 2 << 20 is 2097152 bytes, twice what the 1m mount holds, so the copy runs out of room
    // whatever the filesystem needs for itself.
    makeFile(a() / "big.bin", 2 << 20);
    makeFile(a() / "d" / "big.bin", 2 << 20);
    RealService service(std::make_unique<SandboxDriveTable>(m_scratch->root().string()));

    QCOMPARE(
        runOperation(service, {.func = func, .from = {from}, .to = {to}, .flags = kQuiet}).result,
        ERROR_DISK_FULL);
    QCOMPARE(QString::fromStdString(service.LastFileOperationErrors()),
             QStringLiteral("B: is full: make room on it and try again"));
    // Matters most for the move: a source whose copy failed must still be there.
    QVERIFY(fs::exists(a() / "big.bin"));
}

void TestTransferFailures::otherFailuresAreTold_data()
{
    QTest::addColumn<uint>("func");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("details");

    // Taken from reasonText, so this row checks that the reason is put after the drive's name and
    // does not pin its wording.
    const QString driveGone = reasonText(FileError::rule(FileFault::DriveGone));
    QTest::newRow("a named file that is not there")
        << FO_COPY << QByteArray("A:\\gone.txt") << QByteArray("B:\\") << ERROR_FILE_NOT_FOUND
        << "A:\\gone.txt: not found";
    // The missing part is the folder, not the last name, hence the path code; the details stop at
    // that folder and leave the pattern out.
    QTest::newRow("a folder on the way that is not there")
        << FO_COPY << QByteArray("A:\\nowhere\\*.*") << QByteArray("B:\\") << ERROR_PATH_NOT_FOUND
        << "A:\\nowhere: the drive or a folder on the way is missing";
    QTest::newRow("a target drive that is not there")
        << FO_COPY << QByteArray("A:\\x.txt") << QByteArray("Q:\\") << ERROR_PATH_NOT_FOUND
        << "Q: " + driveGone;
    // The clash is at the target, so the details name B:\x.txt, not the source that was asked for.
    QTest::newRow("a file onto a folder")
        << FO_COPY << QByteArray("A:\\x.txt") << QByteArray("B:\\") << ERROR_ALREADY_EXISTS
        << "B:\\x.txt: a file and a folder of the same name";
    QTest::newRow("a pipe") << FO_MOVE << QByteArray("A:\\pipe") << QByteArray("B:\\")
                            << ERROR_ACCESS_DENIED
                            << "A:\\pipe: a device, pipe or socket, which is not copied";
    QTest::newRow("the drive's root") << FO_COPY << QByteArray("A:\\") << QByteArray("B:\\")
                                      << ERROR_ACCESS_DENIED << "A: the drive's own root is kept";
    QTest::newRow("not a name on a drive")
        << FO_COPY << QByteArray("x.txt") << QByteArray("B:\\") << ERROR_INVALID_PARAMETER
        << "x.txt: not a name on a drive";
    QTest::newRow("a rename onto a folder")
        << FO_RENAME << QByteArray("A:\\x.txt") << QByteArray("A:\\sub") << ERROR_ALREADY_EXISTS
        << "A:\\sub: a file and a folder of the same name";
}

void TestTransferFailures::otherFailuresAreTold()
{
    QFETCH(uint, func);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(int, code);
    QFETCH(QString, details);

    // One set of entries serves every row: x.txt is the good source, the folder sub blocks the
    // rename, and the folder x.txt on B: blocks the copy.
    makeFile(a() / "x.txt", 10);
    fs::create_directories(a() / "sub");
    fs::create_directories(b() / "x.txt");
    QCOMPARE(::mkfifo((a() / "pipe").c_str(), 0600), 0);
    RealService service(std::make_unique<SandboxDriveTable>(m_scratch->root().string()));

    QCOMPARE(
        runOperation(service, {.func = func, .from = {from}, .to = {to}, .flags = kQuiet}).result,
        code);
    QCOMPARE(QString::fromStdString(service.LastFileOperationErrors()), details);
}

void TestTransferFailures::firstRefusedMatchIsTheResult_data()
{
    QTest::addColumn<uint>("func");
    QTest::newRow("copy") << FO_COPY;
    QTest::newRow("move") << FO_MOVE;
}

// Two matches of "A:\*" refused for different reasons, among others that go:
// the one that comes first in the folder's listing, whichever it is on this
// filesystem, is the result, and the details tell both in that order.
void TestTransferFailures::firstRefusedMatchIsTheResult()
{
    QFETCH(uint, func);
    const std::vector<std::string> plain = {"f0", "f1", "f2", "f3", "f4", "f5"};
    for (const std::string &name : plain)
        makeFile(a() / name, 10);
    makeFile(a() / "x.txt", 10);
    fs::create_directories(b() / "x.txt");
    QCOMPARE(::mkfifo((a() / "pipe").c_str(), 0600), 0);
    const QString pipe = "A:\\pipe: a device, pipe or socket, which is not copied";
    const QString clash = "B:\\x.txt: a file and a folder of the same name";
    QString first;
    // The order of a directory listing is unspecified, so it is read here, after the last entry is
    // made and before the run changes anything. Only the first of the two names is kept: a listing
    // of f3, x.txt, f0, pipe leaves first at x.txt, so pipeFirst is false, ERROR_ALREADY_EXISTS is
    // expected and the clash is told before the pipe.
    for (const auto &entry : fs::directory_iterator(a())) {
        const std::string name = entry.path().filename().string();
        if (first.isEmpty() && (name == "pipe" || name == "x.txt"))
            first = QString::fromStdString(name);
    }
    const bool pipeFirst = first == "pipe";
    RealService service(std::make_unique<SandboxDriveTable>(m_scratch->root().string()));

    QCOMPARE(
        runOperation(service, {.func = func, .from = {"A:\\*"}, .to = {"B:\\"}, .flags = kQuiet})
            .result,
        pipeFirst ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS);
    QCOMPARE(QString::fromStdString(service.LastFileOperationErrors()),
             pipeFirst ? pipe + '\n' + clash : clash + '\n' + pipe);
    // A refused match does not stop the others: all six plain files arrive, wherever they stand in
    // the listing. On A: they remain after a copy and are gone after a move.
    for (const std::string &name : plain) {
        QVERIFY(fs::exists(b() / name));
        QCOMPARE(fs::exists(a() / name), func == FO_COPY);
    }
    // Both refused sources stay on A: as they were, after a move too.
    QVERIFY(fs::is_fifo(a() / "pipe"));
    QVERIFY(fs::is_regular_file(a() / "x.txt"));
}

QTEST_MAIN(TestTransferFailures)
#include "tst_transfer_failures.moc"
