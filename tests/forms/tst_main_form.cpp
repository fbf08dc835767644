// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/uUtama.h"
#include "platform/shell/service.h"
#include "vcl/application.h"

#include "../support/recording_service.h"
#include "../support/test_text.h"

#include <QMenu>
#include <QtTest>

using namespace platform;
using testing::RecordingScope;

// The main window against the recording service: its layout, discovery and close.
class tst_MainForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordingScope> scope;
    // Declared after the scope and so destroyed before it, the same order cleanup() uses: the
    // application never outlives the recording service it runs on.
    std::unique_ptr<vcl::TApplication> app;

    // CreateForm() fills the global MainForm, and Show() runs the drive discovery. A test must
    // therefore set driveTypes and displayNames on the recording service before it calls this.
    TMainForm *createAndShow()
    {
        app->CreateForm(MainForm);
        MainForm->Show();
        return MainForm;
    }

    // Copies the list into a QStringList, so that one QCOMPARE checks count, order and text
    // together.
    static QStringList items(vcl::TComboBox *box)
    {
        QStringList out;
        for (int i = 0; i < box->Items()->Count(); ++i)
            out << QString::fromStdString((*box->Items())[i]);
        return out;
    }
    // Dereferences DriveRoots(), which is null until the form is shown and again after it closes.
    // Call it only in between.
    static QStringList roots(const TMainForm *form)
    {
        QStringList out;
        for (int i = 0; i < form->DriveRoots()->Count(); ++i)
            out << QString::fromStdString((*form->DriveRoots())[i]);
        return out;
    }

private Q_SLOTS:
    // Runs before each test function. The recorder comes first, so whatever the application and
    // its form ask of the platform is recorded.
    void init()
    {
        scope = std::make_unique<RecordingScope>();
        app = std::make_unique<vcl::TApplication>();
    }
    void cleanup()
    {
        // Takes things down in the reverse order of init(). The global pointer is cleared as well,
        // so that no test starts with the form of the one before it.
        app.reset();
        MainForm = nullptr;
        scope.reset();
    }

    // Checks the form as CreateForm() leaves it, before any discovery, and shows it only at the
    // end, for the focus and Tab checks.
    void layout()
    {
        app->CreateForm(MainForm);
        TMainForm *f = MainForm;
        QCOMPARE(qs(f->Caption()), "Brelvox");
        QCOMPARE(f->ClientArea()->size(), QSize(247, 162));
        QCOMPARE(f->ActiveControl(), f->btnClean);
        QCOMPARE(f->Position(), vcl::poScreenCenter);
        QCOMPARE(f->BorderStyle(), vcl::bsSingle);
        QVERIFY(f->BorderIcons() == (vcl::TBorderIcons{vcl::biSystemMenu, vcl::biMinimize}));
        QCOMPARE(f->minimumSize(), f->maximumSize()); // fixed size
        QCOMPARE(qs(f->Font()->Name()), "MS Sans Serif");
        QCOMPARE(f->Font()->Height(), -11);

        struct Bounds
        {
            vcl::TControl *control;
            QRect rect;
        };
        // Each rectangle is x, y, width, height. They fit the 247 by 162 client area: the status
        // bar ends at 143 + 19 = 162, and the button has 86 pixels on its left and 247 - 86 - 75 =
        // 86 on its right.
        const Bounds bounds[] = {
            {f->Bevel1, {7, 8, 233, 97}},        {f->Bevel2, {0, 0, 247, 5}},
            {f->cbDrive, {19, 32, 209, 21}},     {f->sbMain, {0, 143, 247, 19}},
            {f->cbxCleanAll, {19, 64, 97, 17}},  {f->btnClean, {86, 112, 75, 25}},
            {f->cbxCleanVol, {19, 80, 118, 17}},
        };
        for (const Bounds &b : bounds)
            QCOMPARE(b.control->Widget()->geometry(), b.rect);
        // Only the label's position is compared; its size is left open.
        QCOMPARE(f->Label1->pos(), QPoint(19, 16));

        QCOMPARE(f->Bevel1->Shape(), vcl::bsFrame);
        QCOMPARE(f->Bevel2->Shape(), vcl::bsTopLine);
        QCOMPARE(qs(f->Label1->Caption()), "&Floppy drives detected:");
        QCOMPARE(f->Label1->FocusControl(), f->cbDrive);
        QVERIFY(f->Label1->Transparent());
        QCOMPARE(f->cbDrive->Style(), vcl::csDropDownList);
        QVERIFY(!f->cbDrive->isEditable());
        QCOMPARE(f->cbDrive->Items()->Count(), 0);
        QCOMPARE(qs(f->cbxCleanAll->Caption()), "Clean all &drives");
        QCOMPARE(qs(f->cbxCleanVol->Caption()), "Clean &volume label");
        for (auto *box : {f->cbxCleanAll, f->cbxCleanVol}) {
            QVERIFY(!box->AllowGrayed());
            QCOMPARE(box->State(), vcl::cbUnchecked);
        }
        QCOMPARE(qs(f->btnClean->Caption()), "&Clean");
        QVERIFY(f->btnClean->Enabled());
        QVERIFY(!f->sbMain->SizeGrip());
        QVERIFY(!f->sbMain->SimplePanel());
        QCOMPARE(f->sbMain->Panels()->Count(), 1);
        QCOMPARE(f->sbMain->Panels()->Items(0)->Width(), 50);
        // Looks just for an '@', so the rest of the panel's text can change without breaking the
        // test.
        QVERIFY(QString::fromStdString(f->sbMain->Panels()->Items(0)->Text()).contains('@'));
        // Null, not an empty list: the roots come into being when the form is shown.
        QVERIFY(f->DriveRoots() == nullptr);

        // Tab order: drive list, Clean all drives, Clean volume label, Clean.
        const std::pair<vcl::TControl *, int> order[] = {
            {f->cbDrive, 0}, {f->cbxCleanAll, 1}, {f->cbxCleanVol, 2}, {f->btnClean, 3}};
        for (const auto &[control, tab] : order)
            QCOMPARE(control->TabOrder(), tab);
        // Discovery disables Clean when it finds no removable drive, and a disabled button cannot
        // hold the focus. This has to be set before Show().
        scope->service().driveTypes = {{'a', DRIVE_REMOVABLE}}; // so Clean can take the focus
        f->Show();
        QApplication::setActiveWindow(f);
        QVERIFY(QTest::qWaitForWindowActive(f));
        QCOMPARE(f->focusWidget(), f->btnClean); // the active control
        // The form's own focusWidget() is known without an active window, but the application's
        // follows the window activation, which arrives as an event. Hence the polling, for up to
        // 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), f->btnClean, 30000);
        // The focus starts on Clean, the last in the order, so the first Tab must wrap round to
        // the drive list and the fourth comes back to Clean.
        for (QWidget *next : std::initializer_list<QWidget *>{f->cbDrive, f->cbxCleanAll,
                                                              f->cbxCleanVol, f->btnClean}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void menu()
    {
        app->CreateForm(MainForm);
        TMainForm *f = MainForm;
        QCOMPARE(f->Menu(), f->mmMain);
        QVERIFY(f->MenuBar());
        QCOMPARE(f->MenuBar()->actions().size(), 2);
        QCOMPARE(qs(f->File1->Caption()), "&Program");
        QCOMPARE(f->File1->Count(), 1);
        QCOMPARE(f->File1->Items(0), f->Exit1);
        QCOMPARE(qs(f->Exit1->Caption()), "E&xit");
        QCOMPARE(qs(f->Help1->Caption()), "&Help");
        // The expected order from top to bottom. Items are compared by pointer, so a swapped pair
        // fails even if the captions look right.
        const std::vector<vcl::TMenuItem *> help = {
            f->Content1,    f->N2, f->ContactAuthor1, f->MorvaleWeb1,
            f->BrelvoxWeb1, f->N1, f->About1};
        // A failed QCOMPARE leaves the function, so the loop below cannot index past the end of
        // the vector.
        QCOMPARE(f->Help1->Count(), int(help.size()));
        for (int i = 0; i < f->Help1->Count(); ++i)
            QCOMPARE(f->Help1->Items(i), help[i]);
        QVERIFY(f->N1->Action()->isSeparator());
        QVERIFY(f->N2->Action()->isSeparator());
        QCOMPARE(qs(f->ContactAuthor1->Caption()), "C&ontact Author");
        QCOMPARE(qs(f->MorvaleWeb1->Caption()), "&Morvale Home Page");
        QCOMPARE(qs(f->BrelvoxWeb1->Caption()), "&Brelvox Home Page");
        QCOMPARE(qs(f->About1->Caption()), "&About");
        QCOMPARE(qs(f->Content1->Caption()), "&Content");
        for (auto *item : help)
            QVERIFY(item->Action()->shortcut().isEmpty());
    }

    // The Help menu as it is drawn: each separator a thin line with no text,
    // so the menu is as high as one built with Qt's own separators.
    void separatorsAreDrawnAsLines()
    {
        app->CreateForm(MainForm);
        QMenu *shown = MainForm->Help1->Action()->menu();
        QVERIFY(shown);
        // Built from the same actions, with Qt's own separators and plain text items. A separator
        // drawn as a text row would make the shown menu higher than this one's size hint.
        QMenu reference;
        for (QAction *a : shown->actions()) {
            if (a->isSeparator())
                reference.addSeparator();
            else
                reference.addAction(a->text());
        }
        // popup() returns at once, where exec() would block, so the menu can be measured while it
        // is open.
        shown->popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QCOMPARE(shown->height(), reference.sizeHint().height());
        for (auto *n : {MainForm->N1, MainForm->N2}) {
            QVERIFY(n->Action()->isSeparator());
            QVERIFY(n->Action()->text().isEmpty());
        }
        QCOMPARE(shown->actionGeometry(MainForm->N1->Action()).height(),
                 shown->actionGeometry(MainForm->N2->Action()).height());
        QVERIFY(shown->actionGeometry(MainForm->N1->Action()).height() <
                shown->actionGeometry(MainForm->About1->Action()).height());
        shown->close();
    }

    // One row per drive layout. Letters may stand in any order: "fa" still expects A before F,
    // because the probe goes through the alphabet.
    void discovery_data()
    {
        QTest::addColumn<QString>("removable"); // letters the probe calls removable
        QTest::addColumn<QString>("others");    // letters of other kinds
        QTest::addColumn<QStringList>("expectedItems");
        QTest::addColumn<QStringList>("expectedRoots");

        // Without a removable drive the box shows the single entry "None" while the roots stay
        // empty. It is the one row where the two lists differ in length.
        QTest::newRow("none") << ""
                              << "cdz" << QStringList{"None"} << QStringList{};
        QTest::newRow("A and B") << "ab"
                                 << "c" << QStringList{"name a", "name b"}
                                 << QStringList{"A:", "B:"};
        QTest::newRow("spread out")
            << "fa"
            << "bcde" << QStringList{"name a", "name f"} << QStringList{"A:", "F:"};
        // The expected lists are left empty here; discovery() fills them in for this row.
        QTest::newRow("all 26") << "abcdefghijklmnopqrstuvwxyz"
                                << "" << QStringList{} << QStringList{};
    }
    void discovery()
    {
        QFETCH(QString, removable);
        QFETCH(QString, others);
        QFETCH(QStringList, expectedItems);
        QFETCH(QStringList, expectedRoots);
        auto &s = scope->service();
        const platform::UINT kinds[] = {DRIVE_FIXED, DRIVE_CDROM, DRIVE_REMOTE, DRIVE_RAMDISK,
                                        DRIVE_UNKNOWN};
        // Gives the other letters the kinds in turn: "cdz" makes c fixed, d a CD-ROM and z remote.
        // None of them may show up in the lists.
        for (int i = 0; i < others.size(); ++i)
            s.driveTypes[others[i].toLatin1()] = kinds[i % 5];
        for (QChar c : removable) {
            s.driveTypes[c.toLatin1()] = DRIVE_REMOVABLE;
            s.displayNames[c.toLatin1()] = "name " + std::string(1, c.toLatin1());
        }
        if (removable.size() == 26)
            for (char c = 'a'; c <= 'z'; ++c) {
                expectedItems << QString("name %1").arg(c);
                expectedRoots << QString("%1:").arg(QChar(c).toUpper());
            }
        // The icon table is shared, so the check below compares with the count before the form is
        // shown and not with zero.
        const std::size_t iconsBefore = handles().icons.size();

        TMainForm *f = createAndShow();

        // Exactly 26 probes, a: to z:, lower case, no backslash.
        const auto probes = s.callsTo("GetDriveTypeA");
        // The count comes first because the loop reads probes[0] to probes[25].
        QCOMPARE(probes.size(), 26u);
        for (int i = 0; i < 26; ++i)
            QCOMPARE(probes[i].args, (std::vector<std::string>{std::string{char('a' + i), ':'}}));
        // One shell lookup per removable drive, in letter order, as "x:\".
        const auto lookups = s.callsTo("SHGetFileInfoA");
        QCOMPARE(int(lookups.size()), int(removable.size()));
        // Sorted because the row may list its letters in any order: for "fa" the lookups expected
        // are "a:\" and then "f:\".
        std::string sorted = removable.toStdString();
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < lookups.size(); ++i)
            QCOMPARE(lookups[i].args, (std::vector<std::string>{std::string{sorted[i], ':', '\\'},
                                                                "0", "352", "18176"}));
        QCOMPARE(items(f->cbDrive), expectedItems);
        QCOMPARE(roots(f), expectedRoots);
        // The first entry is selected in every row, even when it is "None".
        QCOMPARE(f->cbDrive->ItemIndex(), 0);
        QCOMPARE(f->btnClean->Enabled(), !removable.isEmpty());
        QVERIFY(f->cbxCleanAll->Enabled() && f->cbxCleanVol->Enabled());
        // Every handed-over icon went back, once.
        QCOMPARE(handles().icons.size(), iconsBefore);
        QCOMPARE(int(s.callsTo("DestroyIcon").size()), int(removable.size()));
    }

    // An empty name and a failed lookup must each still add an entry. If either were dropped,
    // index 1 in the box would be the USB disk while index 1 in the roots is C:.
    void emptyDisplayNameAndFailedLookupKeepListsParallel()
    {
        auto &s = scope->service();
        s.driveTypes = {{'a', DRIVE_REMOVABLE}, {'c', DRIVE_REMOVABLE}, {'e', DRIVE_REMOVABLE}};
        s.displayNames = {{'a', ""}, {'e', "USB DISK (E:)"}}; // c: lookup fails
        TMainForm *f = createAndShow();
        QCOMPARE(items(f->cbDrive), (QStringList{"", "", "USB DISK (E:)"}));
        QCOMPARE(roots(f), (QStringList{"A:", "C:", "E:"}));
        // The failed lookup handed over no icon, so none is released for it.
        QCOMPARE(s.callsTo("DestroyIcon").size(), 2u);
    }

    // Discovery runs on every show and must replace the lists. If it appended to them, the second
    // show would give B, A, B. The form is hidden and not closed, as closing ends the application.
    void secondShowStartsAfresh()
    {
        auto &s = scope->service();
        s.driveTypes = {{'b', DRIVE_REMOVABLE}};
        s.displayNames = {{'b', "B"}};
        TMainForm *f = createAndShow();
        f->hide();
        s.driveTypes = {{'a', DRIVE_REMOVABLE}, {'b', DRIVE_REMOVABLE}};
        s.displayNames = {{'a', "A"}, {'b', "B"}};
        f->Show();
        QCOMPARE(items(f->cbDrive), (QStringList{"A", "B"}));
        QCOMPARE(roots(f), (QStringList{"A:", "B:"}));
        QVERIFY(f->btnClean->Enabled());
    }

    void discoveryRunsBeforeTheWindowIsVisible()
    {
        auto &s = scope->service();
        s.driveTypes = {{'a', DRIVE_REMOVABLE}};
        s.displayNames = {{'a', "A"}};
        app->CreateForm(MainForm);
        // Starts as true, so the test also fails if the handler never runs.
        bool visibleDuringDiscovery = true;
        // The form's own handler is kept and called from the new one, since replacing it alone
        // would switch discovery off. Visibility is read before that call.
        const auto show = MainForm->OnShow();
        MainForm->SetOnShow([&](vcl::TObject *sender) {
            visibleDuringDiscovery = MainForm->isVisible();
            show(sender);
        });
        MainForm->Show();
        QVERIFY(!visibleDuringDiscovery);
        QVERIFY(MainForm->isVisible());
        QCOMPARE(MainForm->cbDrive->Items()->Count(), 1);
    }

    void closeFreesTheRootsAndEndsTheApplication()
    {
        TMainForm *f = createAndShow();
        QVERIFY(f->DriveRoots());
        // Starts with a value other than the expected one, so caHide can only come from the close
        // handler having run.
        vcl::TCloseAction seen = vcl::caNone;
        const auto close = f->OnClose();
        // Wraps the form's own handler and notes the action after it has run, which is the value
        // the form acts on.
        f->SetOnClose([&](vcl::TObject *sender, vcl::TCloseAction &action) {
            close(sender, action);
            seen = action;
        });
        QVERIFY(f->close()); // the close box
        QCOMPARE(seen, vcl::caHide);
        QVERIFY(f->DriveRoots() == nullptr);
        QVERIFY(app->Terminated());
        QVERIFY(!f->isVisible());
    }

    // Calls the handler directly on a form that was never shown. The roots are still null, and the
    // handler must accept that and leave the action at caHide.
    void closingBeforeDiscoveryIsSafe()
    {
        app->CreateForm(MainForm);
        vcl::TCloseAction action = vcl::caHide;
        MainForm->FormClose(MainForm, action);
        QVERIFY(MainForm->DriveRoots() == nullptr);
        QCOMPARE(action, vcl::caHide);
    }
};

QTEST_MAIN(tst_MainForm)
#include "tst_main_form.moc"
