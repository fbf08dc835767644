// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/file_error.h"
#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/shell_result.h"

#include "tests/support/file_operation_run.h"
#include "tests/support/privilege.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

Q_DECLARE_METATYPE(platform::FileStep)

// A Clean of a FUSE drive whose listings give every entry d_ino 0, the
// entries readdir(3) drops: every entry goes, or the run fails and names the
// one that stays.
class TestZeroInoDrive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanReachesEveryEntry_data();
    void cleanReachesEveryEntry();

private:
    bool m_canMount = false;
};

void TestZeroInoDrive::initTestCase()
{
    m_canMount = testing::enterPrivateMountNamespace();
}

void TestZeroInoDrive::cleanReachesEveryEntry_data()
{
    QTest::addColumn<QStringList>("extra"); // made beside the tree; "x/" a folder
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("named"); // by the failure
    QTest::addColumn<FileStep>("step"); // of the failure
    QTest::addColumn<int>("error");     // of the failure
    QTest::newRow("every entry goes")
        << QStringList{} << QStringList{} << 0 << QString() << FileStep::Look << 0;
    QTest::newRow("a file of the root that stays")
        << QStringList{"stays"} << QStringList{"stays"} << int(ERROR_ACCESS_DENIED) << "A:\\stays"
        << FileStep::Remove << EPERM;
    QTest::newRow("a file in a folder that stays")
        << QStringList{"d3/stays"} << QStringList{"d3/", "d3/stays"} << int(ERROR_ACCESS_DENIED)
        << "A:\\d3\\stays" << FileStep::Remove << EPERM;
    QTest::newRow("a folder whose listing fails")
        << QStringList{"unlisted/", "unlisted/f"} << QStringList{"unlisted/", "unlisted/f"}
        << int(ERROR_FILE_NOT_FOUND) << "A:\\unlisted" << FileStep::Read << ENOENT;
}

void TestZeroInoDrive::cleanReachesEveryEntry()
{
    QFETCH(QStringList, extra);
    QFETCH(QStringList, left);
    QFETCH(int, result);
    QFETCH(QString, named);
    QFETCH(FileStep, step);
    QFETCH(int, error);
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path drive = root / "A";
    fs::create_directories(drive);
    const QString syncLog = dir.filePath("synced");
    QProcess fuse;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZERO_INO_FS_SYNC_LOG", syncLog);
    fuse.setProcessEnvironment(env);
    fuse.start(BRELVOX_ZERO_INO_FS, {QString::fromStdString(drive)});
    if (!fuse.waitForFinished(60000) || fuse.exitStatus() != QProcess::NormalExit ||
        fuse.exitCode() != 0)
        QSKIP("this machine refuses a FUSE mount");
    const auto unmount = qScopeGuard([&] { ::umount2(drive.c_str(), MNT_DETACH); });

    // 500 files and 10 folders of 5 files at the root, as a stick's.
    QStringList made;
    for (int i = 0; i < 500; ++i)
        made << QString("f%1").arg(i);
    for (int d = 0; d < 10; ++d) {
        made << QString("d%1/").arg(d);
        for (int i = 0; i < 5; ++i)
            made << QString("d%1/g%2").arg(d).arg(i);
    }
    made << extra;
    for (const QString &name : made) {
        const fs::path path = drive / name.toStdString();
        if (name.endsWith('/')) {
            QVERIFY2(::mkdir(path.c_str(), 0755) == 0, qPrintable(name));
            continue;
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY2(fd >= 0, qPrintable(name));
        ::close(fd);
    }

    const SandboxDriveTable drives(root.string());
    const auto ran = testing::runOperation(drives, {.from = {"A:\\*.*"}});
    QCOMPARE(ran.result, result);

    // Looked at by name: a listing is what is on trial.
    QStringList still;
    for (const QString &name : made) {
        struct stat st = {};
        if (::lstat((drive / name.toStdString()).c_str(), &st) == 0)
            still << name;
    }
    still.sort();
    QCOMPARE(still, left);
    // syncfs never reaches the filesystem's program: the run asks it itself
    // to write out what it holds, whether the run failed or not.
    QFile synced(syncLog);
    QVERIFY(synced.open(QIODevice::ReadOnly));
    QCOMPARE(synced.readAll(), QByteArray("/\n"));
    QCOMPARE(ran.report.failureCount, std::uint64_t(named.isEmpty() ? 0 : 1));
    if (named.isEmpty())
        return;
    const FileError &failure = ran.report.failures.at(0);
    QCOMPARE(failureLine(failure).section(':', 0, 1), named);
    QCOMPARE(failure.step, step);
    QCOMPARE(failure.error, error);
}

QTEST_MAIN(TestZeroInoDrive)
#include "tst_zero_ino_drive.moc"
