// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/uUtama.h"
#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/real_service.h"
#include "vcl/application.h"

#include "../support/modal_watcher.h"
#include "../support/test_text.h"
#include "../support/tree.h"

#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using testing::MessageBoxWatcher;
using testing::treeListing;
using testing::writeFile;

// The real window on a sandbox, driven with the mouse and keyboard; the
// folders show what a clean did.
class tst_CleanEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<vcl::TApplication> app;

    QString drive(const char *letter) const { return dir->filePath(letter); }

    void makeSandbox()
    {
        dir = std::make_unique<QTemporaryDir>();
        for (const char *letter : {"A", "B", "C"})
            QVERIFY(QDir().mkpath(drive(letter)));
        writeFile(dir->filePath("A.type"), "floppy\n");
        writeFile(dir->filePath("B.type"), "floppy\n");
        writeFile(dir->filePath("C.type"), "fixed\n");
        writeFile(dir->filePath("A.label"), "HOMEWORK\n");
        writeFile(dir->filePath("B.label"), "GAMES\n");
        writeFile(drive("A") + "/DIARY.TXT", "Dear diary");
        writeFile(drive("A") + "/.hidden", "x");
        writeFile(drive("A") + "/noext", "y");
        writeFile(drive("A") + "/PHOTOS/2026/BEACH.JPG", QByteArray(4096, 'p'));
        QVERIFY(QDir().mkpath(drive("A") + "/EMPTY"));
        writeFile(drive("B") + "/GAMES/SAVE/SLOT1.SAV", "level 3");
        writeFile(drive("C") + "/AUTOEXEC.BAT", "system");
    }

    TMainForm *start()
    {
        platform::installService(std::make_unique<platform::RealService>(
            std::make_unique<platform::SandboxDriveTable>(dir->path().toStdString())));
        app = std::make_unique<vcl::TApplication>();
        app->CreateForm(MainForm);
        MainForm->Show();
        return MainForm;
    }

    QStringList items() const
    {
        QStringList out;
        for (int i = 0; i < MainForm->cbDrive->Items()->Count(); ++i)
            out << qs((*MainForm->cbDrive->Items())[i]);
        return out;
    }

    // Presses Clean and returns the error boxes it showed.
    QList<MessageBoxWatcher::Seen> clickClean()
    {
        MessageBoxWatcher watcher;
        return watcher.run([] { QTest::mouseClick(MainForm->btnClean, Qt::LeftButton); });
    }

private Q_SLOTS:
    void init() { makeSandbox(); }
    void cleanup()
    {
        app.reset();
        MainForm = nullptr;
        platform::installService(nullptr);
        // Let the temporary folder go even where a test made it read-only.
        QDirIterator it(dir->path(), QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ::chmod(it.next().toLocal8Bit().constData(), 0755);
        dir.reset();
    }

    void cleansTheChosenDriveOnly()
    {
        start();
        QCOMPARE(items(), (QStringList{"HOMEWORK (A:)", "GAMES (B:)"}));
        const QStringList a = treeListing(drive("A"));
        const QStringList c = treeListing(drive("C"));
        QTest::keyClick(MainForm->cbDrive, Qt::Key_Down); // B:
        QCOMPARE(MainForm->cbDrive->ItemIndex(), 1);
        QVERIFY(clickClean().isEmpty());
        QCOMPARE(treeListing(drive("B")), QStringList{});
        QVERIFY(QFileInfo(drive("B")).isDir()); // the root itself stays
        QCOMPARE(treeListing(drive("A")), a);
        QCOMPARE(treeListing(drive("C")), c);
        QVERIFY(QFile::exists(dir->filePath("B.label"))); // labels only when asked
    }

    void cleansAllDrivesAndTheirLabels()
    {
        start();
        const QStringList c = treeListing(drive("C"));
        QTest::mouseClick(MainForm->cbxCleanAll, Qt::LeftButton);
        QTest::mouseClick(MainForm->cbxCleanVol, Qt::LeftButton);
        QVERIFY(MainForm->cbxCleanAll->Checked() && MainForm->cbxCleanVol->Checked());
        QVERIFY(clickClean().isEmpty());
        QCOMPARE(treeListing(drive("A")), QStringList{});
        QCOMPARE(treeListing(drive("B")), QStringList{});
        QCOMPARE(treeListing(drive("C")), c);
        QVERIFY(!QFile::exists(dir->filePath("A.label")));
        QVERIFY(!QFile::exists(dir->filePath("B.label")));
        // The window stays as it was; the next start names the drives by kind.
        QCOMPARE(items(), (QStringList{"HOMEWORK (A:)", "GAMES (B:)"}));
        cleanup();
        dir = std::make_unique<QTemporaryDir>(); // cleanup() took it; reuse the layout
        makeSandbox();
        QFile::remove(dir->filePath("A.label"));
        QFile::remove(dir->filePath("B.label"));
        start();
        QCOMPARE(items(), (QStringList{"Floppy Disk Drive (A:)", "Floppy Disk Drive (B:)"}));
    }

    void unwritableDriveShowsTheErrorOnceThenClearsLabels()
    {
        if (::geteuid() == 0)
            QSKIP("permissions do not hold for root");
        writeFile(drive("A") + "/LOCKED/KEEP.TXT", "keep");
        QVERIFY(::chmod(QFile::encodeName(drive("A") + "/LOCKED").constData(), 0555) == 0);
        start();
        QTest::mouseClick(MainForm->cbxCleanAll, Qt::LeftButton);
        QTest::mouseClick(MainForm->cbxCleanVol, Qt::LeftButton);
        bool labelsWhileBoxUp = false;
        MessageBoxWatcher watcher;
        watcher.onShown = [&](const MessageBoxWatcher::Seen &) {
            labelsWhileBoxUp = !QFile::exists(dir->filePath("A.label"));
        };
        const auto boxes =
            watcher.run([] { QTest::mouseClick(MainForm->btnClean, Qt::LeftButton); });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, "Error while cleaning floppy drive !!");
        QCOMPARE(boxes[0].title, "Error");
        QVERIFY(!labelsWhileBoxUp); // labels come after the box is closed
        // What could go went; what could not stays.
        QCOMPARE(treeListing(drive("A")),
                 (QStringList{
                     "LOCKED/",
                     "LOCKED/KEEP.TXT = " +
                         QCryptographicHash::hash("keep", QCryptographicHash::Sha256).toHex()}));
        QCOMPARE(treeListing(drive("B")), QStringList{});
        QVERIFY(!QFile::exists(dir->filePath("A.label")));
        QVERIFY(!QFile::exists(dir->filePath("B.label")));
    }

    // A stick pulled while it is chosen: the list follows, the choice stays,
    // and Clean (the button has the focus: one Return) touches no other drive.
    void chosenDrivePulledStaysTheChoice()
    {
        writeFile(dir->filePath("C.type"), "removable\n");
        start();
        QCOMPARE(items(), (QStringList{"HOMEWORK (A:)", "GAMES (B:)", "Removable Disk (C:)"}));
        const QStringList a = treeListing(drive("A"));
        const QStringList c = treeListing(drive("C"));
        QTest::keyClick(MainForm->cbDrive, Qt::Key_Down); // B:
        QVERIFY(QDir(drive("B")).removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(
            items(), (QStringList{"HOMEWORK (A:)", "GAMES (B:) (gone)", "Removable Disk (C:)"}),
            30000);
        QCOMPARE(MainForm->cbDrive->ItemIndex(), 1);

        for (const auto press : {+[] { QTest::mouseClick(MainForm->btnClean, Qt::LeftButton); },
                                 +[] {
                                     MainForm->btnClean->setFocus();
                                     QTest::keyClick(MainForm->btnClean, Qt::Key_Return);
                                     // Return shows the button pressed, then clicks it.
                                     QTRY_VERIFY(!MainForm->btnClean->isDown());
                                 }}) {
            MessageBoxWatcher watcher;
            const auto boxes = watcher.run(press);
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].text, "Error while cleaning floppy drive !!");
            QVERIFY2(boxes[0].details.contains("the drive is gone"), qPrintable(boxes[0].details));
            QCOMPARE(MainForm->cbDrive->ItemIndex(), 1);
            QCOMPARE(treeListing(drive("A")), a);
            QCOMPARE(treeListing(drive("C")), c);
        }
    }

    void driveGoneOrReplacedIsNotCleaned()
    {
        start();
        // A: is removed after discovery, and another folder takes its name.
        QVERIFY(QDir(drive("A")).removeRecursively());
        writeFile(drive("A") + "/STRANGER.TXT", "not the drive that was listed");
        const QStringList stranger = treeListing(drive("A"));
        const auto boxes = clickClean();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(treeListing(drive("A")), stranger);
    }
};

// Permissions only hold for a user who is not root: a desktop user runs the
// program, so the test drops to one where it can.
int main(int argc, char **argv)
{
    if (::geteuid() == 0) {
        const gid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            qWarning("could not drop root; the permission case is skipped");
    }
    // The runtime folder the test was given belongs to the user it started as.
    QTemporaryDir runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QApplication qt(argc, argv);
    tst_CleanEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clean_end_to_end.moc"
