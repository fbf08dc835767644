// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/uUtama.h"
#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/real_service.h"
#include "platform/shell/service.h"
#include "vcl/application.h"

#include "../support/recording_service.h"
#include "../support/test_text.h"
#include "../support/tree.h"

#include <QtTest>

using namespace platform;
using testing::RecordingScope;
using testing::RecordingService;

using DriveTypes = std::map<char, UINT>;
// Lets the map be stored in a test's data table and fetched from it. The alias is needed because
// the comma in std::map<char, UINT> would split the macro's argument.
Q_DECLARE_METATYPE(DriveTypes)

// The main window follows the drives: told of a change, it runs discovery
// again, keeps the chosen drive chosen (even one that went away) and never
// lands a refresh inside a Clean.
class tst_DriveRefresh : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordingScope> scope;
    std::unique_ptr<vcl::TApplication> app;

    RecordingService &service() { return scope->service(); }

    // Creating and showing the form runs the first discovery, so the drives have to be set before
    // this is called.
    TMainForm *createAndShow()
    {
        app->CreateForm(MainForm);
        MainForm->Show();
        return MainForm;
    }

    static QStringList items()
    {
        QStringList out;
        for (int i = 0; i < MainForm->cbDrive->Items()->Count(); ++i)
            out << qs((*MainForm->cbDrive->Items())[i]);
        return out;
    }
    // The roots behind the items, such as "E:". Tests compare them with items() because Clean
    // depends on both lists having the same order.
    static QStringList roots()
    {
        QStringList out;
        for (int i = 0; i < MainForm->DriveRoots()->Count(); ++i)
            out << qs((*MainForm->DriveRoots())[i]);
        return out;
    }
    static QString chosen() { return MainForm->cbDrive->currentText(); }

    // Found by its object name, so renaming the timer in the form breaks these tests. While it is
    // active, a refresh has been asked for but has not run yet.
    static QTimer *refreshTimer() { return MainForm->findChild<QTimer *>("DriveRefresh"); }

    // A discovery asks for the type of each letter once, so every full pass adds 26. Clearing the
    // recorded calls sets this back to zero.
    int probes() const { return int(scope->service().callsTo("GetDriveTypeA").size()); }

    // Tells of a change and waits until the refresh it brings has run.
    void change()
    {
        // Compared with the count from before rather than with zero, so this works whether or not
        // the test cleared the recorded calls.
        const int before = probes();
        QVERIFY(service().drivesChanged);
        service().drivesChanged();
        QTRY_VERIFY_WITH_TIMEOUT(probes() > before, 30000);
        QVERIFY(!refreshTimer()->isActive());
    }

    // Replaces the set of drives but only adds or overwrites names: 'e' becomes "STICK E", and a
    // drive that left keeps its entry. A test that wants another name has to set it after this
    // call.
    void setDrives(const DriveTypes &types)
    {
        service().driveTypes = types;
        for (const auto &[letter, type] : types)
            service().displayNames[letter] = std::string("STICK ") + char(letter - 'a' + 'A');
    }

private Q_SLOTS:
    void init()
    {
        scope = std::make_unique<RecordingScope>();
        app = std::make_unique<vcl::TApplication>();
    }
    // The window is destroyed while the service it uses is still installed; only then does the
    // scope go.
    void cleanup()
    {
        app.reset();
        MainForm = nullptr;
        scope.reset();
    }

    // Each row gives the drives before, the item chosen, the drives after, and what the window has
    // to show then.
    void refreshAfterAChange_data()
    {
        QTest::addColumn<DriveTypes>("before");
        QTest::addColumn<QString>("choose");
        QTest::addColumn<DriveTypes>("after");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("cleanEnabled");

        // The chosen drive moves from position 0 to 1, so a choice kept by index alone would land
        // on STICK A.
        QTest::newRow("one plugged in before the chosen drive")
            << DriveTypes{{'e', DRIVE_REMOVABLE}} << "STICK E"
            << DriveTypes{{'a', DRIVE_REMOVABLE}, {'e', DRIVE_REMOVABLE}}
            << QStringList{"STICK A", "STICK E"} << "STICK E" << true;
        QTest::newRow("the chosen drive pulled out")
            << DriveTypes{{'a', DRIVE_REMOVABLE}, {'e', DRIVE_REMOVABLE}} << "STICK E"
            << DriveTypes{{'a', DRIVE_REMOVABLE}, {'f', DRIVE_REMOVABLE}}
            << QStringList{"STICK A", "STICK E (gone)", "STICK F"} << "STICK E (gone)" << true;
        QTest::newRow("the chosen first drive pulled out")
            << DriveTypes{{'a', DRIVE_REMOVABLE}, {'e', DRIVE_REMOVABLE}} << "STICK A"
            << DriveTypes{{'e', DRIVE_REMOVABLE}} << QStringList{"STICK A (gone)", "STICK E"}
            << "STICK A (gone)" << true;
        // A letter that is no longer removable counts as gone, although a drive still answers to
        // it.
        QTest::newRow("the chosen drive's letter now a fixed disk")
            << DriveTypes{{'a', DRIVE_REMOVABLE}, {'e', DRIVE_REMOVABLE}} << "STICK E"
            << DriveTypes{{'a', DRIVE_REMOVABLE}, {'e', DRIVE_FIXED}}
            << QStringList{"STICK A", "STICK E (gone)"} << "STICK E (gone)" << true;
        QTest::newRow("another one pulled out")
            << DriveTypes{{'a', DRIVE_REMOVABLE}, {'e', DRIVE_REMOVABLE}} << "STICK E"
            << DriveTypes{{'e', DRIVE_REMOVABLE}, {'c', DRIVE_FIXED}} << QStringList{"STICK E"}
            << "STICK E" << true;
        // Clean stays enabled, because a drive that went away is still a choice the user made.
        QTest::newRow("the last one pulled out")
            << DriveTypes{{'e', DRIVE_REMOVABLE}} << "STICK E" << DriveTypes{{'c', DRIVE_FIXED}}
            << QStringList{"STICK E (gone)"} << "STICK E (gone)" << true;
        // "None" is a placeholder and not a drive: it gets no "(gone)" mark, and Clean is
        // disabled. In the next row it gives way to the first drive that turns up.
        QTest::newRow("the last one pulled out while None was chosen")
            << DriveTypes{} << "None" << DriveTypes{{'c', DRIVE_FIXED}} << QStringList{"None"}
            << "None" << false;
        QTest::newRow("one plugged in where there was none")
            << DriveTypes{} << "None" << DriveTypes{{'g', DRIVE_REMOVABLE}}
            << QStringList{"STICK G"} << "STICK G" << true;
    }

    void refreshAfterAChange()
    {
        QFETCH(DriveTypes, before);
        QFETCH(QString, choose);
        QFETCH(DriveTypes, after);
        QFETCH(QStringList, listed);
        QFETCH(QString, chosen);
        QFETCH(bool, cleanEnabled);

        setDrives(before);
        createAndShow();
        MainForm->cbDrive->SetItemIndex(items().indexOf(choose));
        QCOMPARE(tst_DriveRefresh::chosen(), choose);
        const auto firstDiscovery = service().calls;

        setDrives(after);
        // Cleared after the first discovery and before the change, so what is recorded from here
        // on belongs to the refresh alone.
        service().calls.clear();
        change();

        QCOMPARE(items(), listed);
        QCOMPARE(tst_DriveRefresh::chosen(), chosen);
        QCOMPARE(MainForm->btnClean->Enabled(), cleanEnabled);
        QVERIFY(MainForm->cbxCleanAll->Enabled() && MainForm->cbxCleanVol->Enabled());
        // The lists stay parallel: each item is the display name of its root.
        QStringList named;
        // Rebuilds each name from its root: "E:" gives "STICK E". This works because setDrives()
        // names every drive after its letter.
        for (const QString &root : roots())
            named << "STICK " + root.left(1);
        QStringList unmarked = listed;
        unmarked.replaceInStrings(" (gone)", "");
        // "None" has no root behind it, so the list of roots has to be empty then.
        QCOMPARE(named, listed == QStringList{"None"} ? QStringList() : unmarked);

        // The same discovery as when the window was shown: 26 lower-case probes,
        // a lookup and its icon's release for each removable drive, nothing else.
        std::vector<std::string> expected;
        // Builds the exact order of calls. With A removable and E now fixed there are 28: 26
        // probes, and a lookup and a release for A right after its probe. A drive that is gone
        // gets no lookup; its old name is shown again.
        for (char c = 'a'; c <= 'z'; ++c) {
            expected.push_back("GetDriveTypeA");
            if (after.contains(c) && after.at(c) == DRIVE_REMOVABLE) {
                expected.push_back("SHGetFileInfoA");
                expected.push_back("DestroyIcon");
            }
        }
        QCOMPARE(service().callNames(), expected);
        const auto probed = service().callsTo("GetDriveTypeA");
        for (std::size_t i = 0; i < probed.size(); ++i)
            QCOMPARE(probed[i].args.at(0), (std::string{char('a' + i), ':'}));
        QVERIFY(firstDiscovery.size() >= 26);
    }

    // A drive that went away stays chosen until the user chooses another, and
    // is listed as any other once it is back.
    void goneDriveStaysChosenUntilAnotherIsChosen()
    {
        setDrives({{'a', DRIVE_REMOVABLE}, {'e', DRIVE_REMOVABLE}});
        createAndShow();
        MainForm->cbDrive->SetItemIndex(1);

        setDrives({{'a', DRIVE_REMOVABLE}});
        change();
        // The second refresh starts from a list that already has the mark, and must neither add it
        // twice nor drop the drive.
        change();
        QCOMPARE(items(), (QStringList{"STICK A", "STICK E (gone)"}));
        QCOMPARE(roots(), (QStringList{"A:", "E:"}));
        QCOMPARE(chosen(), QStringLiteral("STICK E (gone)"));

        setDrives({{'a', DRIVE_REMOVABLE}, {'e', DRIVE_REMOVABLE}});
        // Set after setDrives(), which would overwrite it. The returned drive has to show its new
        // name, not the remembered one.
        service().displayNames['e'] = "RENAMED";
        change();
        QCOMPARE(items(), (QStringList{"STICK A", "RENAMED"}));
        QCOMPARE(chosen(), QStringLiteral("RENAMED"));

        setDrives({{'a', DRIVE_REMOVABLE}});
        change();
        QCOMPARE(chosen(), QStringLiteral("RENAMED (gone)"));
        // Once another drive is chosen, nothing keeps the missing one in the list, and the next
        // refresh drops it along with its root.
        MainForm->cbDrive->SetItemIndex(0);
        change();
        QCOMPARE(items(), QStringList{"STICK A"});
        QCOMPARE(roots(), QStringList{"A:"});
        QCOMPARE(chosen(), QStringLiteral("STICK A"));
    }

    // Clean on a drive that went away asks for that drive alone, and with
    // every drive asked for, for the list as it stands.
    void cleanOfAGoneDriveNamesItAlone()
    {
        setDrives({{'a', DRIVE_REMOVABLE}, {'b', DRIVE_REMOVABLE}, {'c', DRIVE_REMOVABLE}});
        createAndShow();
        MainForm->cbDrive->SetItemIndex(1);
        MainForm->cbxCleanVol->SetState(vcl::cbChecked);
        setDrives({{'a', DRIVE_REMOVABLE}, {'c', DRIVE_REMOVABLE}});
        change();
        service().calls.clear();
        QTest::keyClick(MainForm->btnClean, Qt::Key_Space);
        QCOMPARE(service().fileOps.size(), std::size_t(1));
        // The shell takes a list in which each path ends with a null and one more null ends the
        // list. The length is given because a plain literal would stop at the first null: 6
        // characters and 2 nulls make 8.
        QCOMPARE(service().fileOps.at(0).from, std::string("B:\\*.*\0\0", 8));
        QCOMPARE(service().callsTo("SetVolumeLabelA").size(), std::size_t(1));
        QCOMPARE(service().callsTo("SetVolumeLabelA").at(0).args.at(0), std::string("B:\\"));

        MainForm->cbxCleanAll->SetState(vcl::cbChecked);
        QTest::keyClick(MainForm->btnClean, Qt::Key_Space);
        QCOMPARE(service().fileOps.size(), std::size_t(2));
        // B is still in the list although it is gone, so it is asked for as well. Three paths of 6
        // characters with a null each make 21, and the closing null makes 22.
        QCOMPARE(service().fileOps.at(1).from, std::string("A:\\*.*\0B:\\*.*\0C:\\*.*\0\0", 22));
    }

    void changesCloseTogetherRefreshOnce()
    {
        setDrives({{'e', DRIVE_REMOVABLE}});
        createAndShow();
        service().calls.clear();
        setDrives({{'e', DRIVE_REMOVABLE}, {'f', DRIVE_REMOVABLE}});
        // A stick brings its disk, its partition and the desktop's mount at once.
        service().drivesChanged();
        service().drivesChanged();
        service().drivesChanged();
        QTRY_VERIFY_WITH_TIMEOUT(probes() > 0, 30000);
        // Waits until no refresh is pending any more, so that a second one would have been counted
        // too.
        QTRY_VERIFY_WITH_TIMEOUT(!refreshTimer()->isActive(), 30000);
        // One discovery is 26 probes; a refresh for each of the three notices would have made 78.
        QCOMPARE(probes(), 26);
        QCOMPARE(items(), (QStringList{"STICK E", "STICK F"}));
    }

    // Checks that a refresh which falls due during a clean is put off, and neither lost nor run in
    // between. Otherwise the lists could shift under the run: with A gone, E moves from position 1
    // to 0, and the label change that follows could go to the wrong drive.
    void noRefreshWhileACleanRuns()
    {
        setDrives({{'a', DRIVE_REMOVABLE}, {'e', DRIVE_REMOVABLE}});
        createAndShow();
        MainForm->cbDrive->SetItemIndex(1);
        MainForm->cbxCleanVol->SetState(vcl::cbChecked);
        service().calls.clear();
        // Starts at -1 so that a callback that was never called, or gave up early, is not taken
        // for a run without probes.
        int probesDuringRun = -1;
        service().duringFileOperation = [&] {
            // A stick is pulled while the run goes on; the refresh it asks for
            // comes due inside the run.
            setDrives({{'e', DRIVE_REMOVABLE}});
            service().drivesChanged();
            // Waiting here also processes events, which is what lets the timer fire while the file
            // operation is still going on.
            QTRY_VERIFY_WITH_TIMEOUT(!refreshTimer()->isActive(), 30000);
            probesDuringRun = probes();
        };
        QTest::mouseClick(MainForm->btnClean, Qt::LeftButton);

        QCOMPARE(probesDuringRun, 0);
        // The run and its label change both worked on the list as it was when
        // Clean was pressed; the refresh came after them.
        const auto names = service().callNames();
        // The search for a probe starts at the label change, so it finds one only if the discovery
        // came afterwards. The count of 26 further down then shows that there was no earlier one.
        const auto label = std::find(names.begin(), names.end(), "SetVolumeLabelA");
        QVERIFY(label != names.end());
        QCOMPARE(service().callsTo("SetVolumeLabelA").at(0).args.at(0), std::string("E:\\"));
        QVERIFY(std::find(label, names.end(), "GetDriveTypeA") != names.end());
        QCOMPARE(probes(), 26);
        QCOMPARE(items(), QStringList{"STICK E"});
        QCOMPARE(chosen(), QStringLiteral("STICK E"));
    }

    // The counterpart of the test above: a clean by itself is no reason to look at the drives
    // again.
    void noChangeNoRefreshAfterAClean()
    {
        setDrives({{'e', DRIVE_REMOVABLE}});
        createAndShow();
        service().calls.clear();
        QTest::mouseClick(MainForm->btnClean, Qt::LeftButton);
        QCOMPARE(probes(), 0);
    }

    // Closing the form has to take its callback out of the service; a later notice would otherwise
    // call into a window that is closing.
    void closingEndsTheWatch()
    {
        createAndShow();
        QVERIFY(service().drivesChanged);
        vcl::TCloseAction action = vcl::caHide;
        MainForm->FormClose(MainForm, action);
        QVERIFY(!service().drivesChanged);
    }

    // The real window on a sandbox: drive folders that come and go while it runs.
    void sandboxFoldersComeAndGo()
    {
        // The recording service has to make way for the real one, which this test installs and
        // removes itself.
        scope.reset();
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("A")));
        testing::writeFile(dir.filePath("A.type"), "floppy\n");
        testing::writeFile(dir.filePath("A.label"), "HOMEWORK\n");
        installService(std::make_unique<RealService>(
            std::make_unique<SandboxDriveTable>(dir.path().toStdString())));
        createAndShow();
        QCOMPARE(items(), QStringList{"HOMEWORK (A:)"});

        // The folder first, its kind a moment later, as a person makes them.
        QVERIFY(QDir().mkpath(dir.filePath("E")));
        // A folder without a type file is a drive of unknown kind, so it is not listed yet.
        // Writing the type has to bring a refresh of its own.
        QCOMPARE(GetDriveTypeA("e:"), UINT(DRIVE_UNKNOWN));
        testing::writeFile(dir.filePath("E.type"), "removable\n");
        QTRY_COMPARE_WITH_TIMEOUT(items(), (QStringList{"HOMEWORK (A:)", "Removable Disk (E:)"}),
                                  30000);
        MainForm->cbDrive->SetItemIndex(1);
        QCOMPARE(roots(), (QStringList{"A:", "E:"}));

        // A fixed drive comes: not listed, and E: stays chosen.
        testing::writeFile(dir.filePath("C.type"), "fixed\n");
        // Here the type file came before the folder, the reverse of E above; the order must not
        // matter.
        QVERIFY(QDir().mkpath(dir.filePath("C")));
        QVERIFY(QDir().mkpath(dir.filePath("B")));
        testing::writeFile(dir.filePath("B.type"), "removable\n");
        // B slots in between A and E, so the chosen drive moves from position 1 to 2 and must
        // still be the one chosen.
        QTRY_COMPARE_WITH_TIMEOUT(
            items(), (QStringList{"HOMEWORK (A:)", "Removable Disk (B:)", "Removable Disk (E:)"}),
            30000);
        QCOMPARE(chosen(), QStringLiteral("Removable Disk (E:)"));

        // Only the folders are removed. The type files stay behind, and the drives have to count
        // as gone all the same.
        QVERIFY(QDir(dir.filePath("A")).removeRecursively());
        QVERIFY(QDir(dir.filePath("B")).removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(items(), QStringList{"Removable Disk (E:)"}, 30000);
        QCOMPARE(roots(), QStringList{"E:"});
        QVERIFY(MainForm->btnClean->Enabled());

        // The chosen drive goes too: it stays, the choice it was.
        QVERIFY(QDir(dir.filePath("E")).removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(items(), QStringList{"Removable Disk (E:) (gone)"}, 30000);
        QVERIFY(MainForm->btnClean->Enabled());
        // The temporary folder is local to this test and disappears when it returns, so the window
        // and the service watching the folder are taken down first. cleanup() then finds nothing
        // left to release.
        app.reset();
        MainForm = nullptr;
        installService(nullptr);
    }
};

QTEST_MAIN(tst_DriveRefresh)
#include "tst_drive_refresh.moc"
