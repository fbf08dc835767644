// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/uUtama.h"
#include "vcl/application.h"

#include "../support/modal_watcher.h"
#include "../support/recording_service.h"

#include <QtTest>

using namespace platform;
using testing::MessageBoxWatcher;
using testing::RecordingScope;

// The Clean command against the recording service: what reaches the shell and
// the volume service, in which order, and the error box.
class tst_CleanCommand : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordingScope> scope;
    // Declared after scope so that, even without cleanup(), it is destroyed first and the
    // recording service outlives the application and its form.
    std::unique_ptr<vcl::TApplication> app;

    TMainForm *form() const { return MainForm; }

    // What a clean made of the calls, in order: "shell <patterns>", "box"
    // where the error box was up, "label <root>".
    void cleanWith(bool all, bool labels, int result, QStringList &out)
    {
        auto &s = scope->service();
        // Start-up calls are dropped here, so positions in calls count from this click. Clearing
        // fileOps also makes entry 0 the operation of this click, which the lookup by at(0) below
        // depends on.
        s.calls.clear();
        s.fileOps.clear();
        s.fileOperationResult = result;
        // What the shell says stays is the box's details.
        s.fileOperationErrors = result ? "A:\\DIARY.TXT: permission denied" : "";
        form()->cbxCleanAll->SetChecked(all);
        form()->cbxCleanVol->SetChecked(labels);
        std::vector<std::size_t> boxAt; // how many calls had been made while each box was up
        MessageBoxWatcher watcher;
        // Stores a position instead of a flag: the number of calls already made tells later
        // between which two calls the box was up.
        watcher.onShown = [&](const MessageBoxWatcher::Seen &) { boxAt.push_back(s.calls.size()); };
        const auto boxes =
            watcher.run([&] { QTest::mouseClick(form()->btnClean, Qt::LeftButton); });
        // With no box the loop does nothing; a missing or extra box shows up as a difference in
        // the "box" entries of out. A failed QCOMPARE returns from this helper only, before out is
        // cleared, so the caller goes on with the old contents of out, though the test is already
        // marked as failed.
        for (const auto &b : boxes) {
            QCOMPARE(b.title, "Error");
            QCOMPARE(b.text, "Error while cleaning floppy drive !!");
            QCOMPARE(b.icon, QMessageBox::Critical);
            QCOMPARE(b.buttons, QStringList{"OK"});
            QVERIFY(b.modal);
            QCOMPARE(b.details, QStringLiteral("A:\\DIARY.TXT: permission denied"));
        }
        out.clear();
        // Runs one step past the last call so that a box shown after it is still listed. With
        // calls {shell, label} and boxAt {1}, step 0 gives "shell", step 1 gives "box" and then
        // "label", and step 2 only looks for a late box. Calls to other functions add no text but
        // still count as positions.
        for (std::size_t i = 0; i <= s.calls.size(); ++i) {
            for (std::size_t at : boxAt)
                if (at == i)
                    out << "box";
            if (i == s.calls.size())
                break;
            const auto &c = s.calls[i];
            if (c.function == "SHFileOperationA") {
                const auto &from = s.fileOps.at(0).from;
                // The size is passed because the list holds embedded NULs, at which a plain C
                // string would end. One NUL closes a pattern and one more closes the list, so
                // "A:\*.*", NUL, "B:\*.*", NUL, NUL reads as "A:\*.*|B:\*.*||".
                out << "shell " + QString::fromLatin1(from.data(), int(from.size()))
                                      .replace(QChar('\0'), '|');
            } else if (c.function == "SetVolumeLabelA") {
                QCOMPARE(c.args.at(1), std::string()); // an empty label, not a null pointer
                out << "label " + QString::fromStdString(c.args.at(0));
            }
        }
    }

private Q_SLOTS:
    void init()
    {
        // Qt Test runs this before each test function and each data row, so no recorded call or
        // form state carries over. The service and its drives must be in place before the form is
        // created: the tests expect a list of A at index 0 and B at index 1, without the fixed
        // drive C.
        scope = std::make_unique<RecordingScope>();
        auto &s = scope->service();
        s.driveTypes = {{'a', DRIVE_REMOVABLE}, {'b', DRIVE_REMOVABLE}, {'c', DRIVE_FIXED}};
        s.displayNames = {{'a', "A"}, {'b', "B"}};
        app = std::make_unique<vcl::TApplication>();
        app->CreateForm(MainForm);
        MainForm->Show();
    }
    void cleanup()
    {
        // Reverse order of init(): the application goes while the service still exists, and the
        // global form pointer is nulled so that nothing stale reaches the next test.
        app.reset();
        MainForm = nullptr;
        scope.reset();
    }

    // Looks at the component before a click: its handle is still 0 and both lists are empty. After
    // a clean, cases() expects the handle of the main window instead.
    void storedValues()
    {
        auto *fo = form()->foMain;
        QVERIFY(fo);
        QCOMPARE(fo->parent(), form());
        QCOMPARE(fo->Operation(), KVSHFileOperation::opDelete);
        QVERIFY(fo->Options() ==
                KVSHFileOperation::TKVSetFileOpFlag{KVSHFileOperation::foNoConfirmation});
        QCOMPARE(QString::fromStdString(fo->ProgressTitle()), "Brelvox in Action...");
        QCOMPARE(fo->Handle(), 0);
        QCOMPARE(fo->SourceFiles()->Count(), 0);
        QCOMPARE(fo->TargetFiles()->Count(), 0);
    }

    void cases_data()
    {
        // An index into cbDrive, 0 for A and 1 for B. It has no effect when all is true: the row
        // with 1 and all set still expects both drives.
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("labels");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("B chosen") << 1 << false << false << 0 << QStringList{"shell B:\\*.*||"};
        QTest::newRow("B chosen with label")
            << 1 << false << true << 0 << QStringList{"shell B:\\*.*||", "label B:\\"};
        QTest::newRow("all drives with labels")
            << 1 << true << true << 0
            << QStringList{"shell A:\\*.*|B:\\*.*||", "label A:\\", "label B:\\"};
        // A non-zero result brings up the box but does not stop the label step, so "box" must
        // stand between the two calls.
        QTest::newRow("failure, then labels")
            << 0 << false << true << 5 << QStringList{"shell A:\\*.*||", "box", "label A:\\"};
        QTest::newRow("failure without labels")
            << 0 << true << false << 1223 << QStringList{"shell A:\\*.*|B:\\*.*||", "box"};
    }
    void cases()
    {
        QFETCH(int, selected);
        QFETCH(bool, all);
        QFETCH(bool, labels);
        QFETCH(int, result);
        QFETCH(QStringList, expected);
        form()->cbDrive->SetItemIndex(selected);
        QStringList events;
        cleanWith(all, labels, result, events);
        QCOMPARE(events, expected);
        // One shell call, owned by the main window, deleting without questions.
        QCOMPARE(scope->service().fileOps.size(), 1u);
        const auto &f = scope->service().fileOps[0];
        QCOMPARE(f.hwnd, form()->Handle());
        QCOMPARE(f.wFunc, FO_DELETE);
        QCOMPARE(f.flags, FOF_NOCONFIRMATION);
        QCOMPARE(f.title, "Brelvox in Action...");
        QCOMPARE(form()->foMain->Handle(), std::int32_t(form()->Handle()));
    }

    void secondCleanWorksOnTheNewChoice()
    {
        // Guards against patterns left over from the first clean: if A stayed in the source list,
        // the second event would read "shell A:\*.*|B:\*.*||".
        QStringList events;
        form()->cbDrive->SetItemIndex(0);
        cleanWith(false, true, 0, events);
        QCOMPARE(events, (QStringList{"shell A:\\*.*||", "label A:\\"}));
        form()->cbDrive->SetItemIndex(1);
        cleanWith(false, true, 0, events);
        QCOMPARE(events, (QStringList{"shell B:\\*.*||", "label B:\\"}));
    }

    void grayedAddsNothing()
    {
        // Grayed is neither checked nor unchecked, so neither the full list nor the chosen drive
        // is added. The shell call is still made, with a lone NUL as its list, and the checked
        // label option finds no drive to clear.
        form()->cbxCleanAll->SetAllowGrayed(true);
        form()->cbxCleanAll->SetState(vcl::cbGrayed);
        form()->cbxCleanVol->SetChecked(true);
        auto &s = scope->service();
        s.calls.clear();
        QTest::mouseClick(form()->btnClean, Qt::LeftButton);
        QCOMPARE(s.fileOps.size(), 1u);
        QCOMPARE(s.fileOps[0].from, std::string(1, '\0'));
        QVERIFY(s.callsTo("SetVolumeLabelA").empty());
        // A grayed label option clears nothing either.
        form()->cbxCleanVol->SetAllowGrayed(true);
        form()->cbxCleanVol->SetState(vcl::cbGrayed);
        form()->cbxCleanAll->SetState(vcl::cbChecked);
        QTest::mouseClick(form()->btnClean, Qt::LeftButton);
        // The calls were not cleared between the two clicks, so this covers both of them.
        QVERIFY(s.callsTo("SetVolumeLabelA").empty());
    }

    void nothingElseInTheWindowChanges()
    {
        form()->cbDrive->SetItemIndex(1);
        form()->cbxCleanAll->SetChecked(true);
        QStringList events;
        // The failing result takes the click through the error box as well. The helper empties the
        // call record first, so the drive type check at the end sees only what this clean caused.
        cleanWith(true, true, 5, events);
        QCOMPARE(form()->cbDrive->Items()->Count(), 2);
        QCOMPARE(form()->cbDrive->ItemIndex(), 1);
        QCOMPARE(form()->DriveRoots()->Count(), 2);
        QVERIFY(form()->cbxCleanAll->Checked());
        QVERIFY(form()->cbxCleanVol->Checked());
        QVERIFY(form()->btnClean->Enabled());
        QVERIFY(scope->service().callsTo("GetDriveTypeA").empty()); // no new discovery
    }
};

// Supplies main() with the application object that widgets need. The moc output is included in
// this source because the Q_OBJECT class is defined here and not in a header.
QTEST_MAIN(tst_CleanCommand)
#include "tst_clean_command.moc"
