// SPDX-License-Identifier: GPL-3.0-or-later
#include "build_settings.h"
#include "forms/uAbout.h"
#include "forms/uUtama.h"
#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/real_service.h"
#include "vcl/application.h"

#include "../support/modal_watcher.h"
#include "../support/pending_events.h"
#include "../support/recording_service.h"

#include <QtTest>

using namespace platform;
using testing::MessageBoxWatcher;
using testing::RecordingScope;

// The main window's menu commands: what each hands to the platform, and the
// About dialog's life.
class tst_MenuCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordingScope> scope;
    // Made by start() and not by init(), so a test can first set up the recorder or put another
    // service in its place.
    std::unique_ptr<vcl::TApplication> app;

    // Leaves the form visible, with the calls of its drive discovery already recorded. Tests that
    // compare the whole call list clear it after this.
    void start()
    {
        app = std::make_unique<vcl::TApplication>();
        app->SetHelpFile("C:\\Morvale\\Software\\Brelvox\\BRELVOX.hlp");
        app->CreateForm(MainForm);
        MainForm->Show();
    }

    // Runs an About command, doing `whileOpen` with the dialog up, then closing it.
    void about(const std::function<void(TAboutForm *)> &whileOpen)
    {
        // trigger() does not return until the dialog closes, so the work is queued beforehand and
        // runs in the dialog's own event loop. For the same reason the lambda can capture by
        // reference.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<TAboutForm *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            whileOpen(dialog);
            // Ends the dialog's event loop, which lets the trigger() below return.
            dialog->btnOK->click();
        });
        MainForm->About1->Action()->trigger();
    }

private Q_SLOTS:
    void init() { scope = std::make_unique<RecordingScope>(); }
    void cleanup()
    {
        // Also runs after the test that has already reset both pointers; resetting an empty
        // unique_ptr does nothing.
        app.reset();
        MainForm = nullptr;
        scope.reset();
    }

    // The item column holds object names, by which links() finds the menu item on the form. The
    // targets come from the build settings, so the test follows a change there.
    void links_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("target");
        QTest::newRow("Contact Author")
            << "ContactAuthor1" << QString("mailto:") + settings::AuthorMail;
        QTest::newRow("Morvale Home Page") << "MorvaleWeb1" << QString(settings::MakerHome);
        QTest::newRow("Brelvox Home Page") << "BrelvoxWeb1" << QString(settings::ProductHome);
    }
    void links()
    {
        QFETCH(QString, item);
        QFETCH(QString, target);
        start();
        auto &s = scope->service();
        // Drops the calls made while the form was shown, so the list below holds only what the
        // menu item causes.
        s.calls.clear();
        MainForm->findChild<vcl::TMenuItem *>(item)->Action()->trigger();
        // The order matters: the desktop window is fetched first, then passed as the owner, the
        // first argument of ShellExecuteA. The exact list also rules out further calls and makes
        // calls[1] valid.
        QCOMPARE(s.callNames(), (std::vector<std::string>{"GetDesktopWindow", "ShellExecuteA"}));
        QCOMPARE(s.calls[1].args,
                 (std::vector<std::string>{std::to_string(s.desktop), "open", target.toStdString(),
                                           "(null)", "(null)", "1"}));
        QVERIFY(MainForm->isVisible());
        QVERIFY(!QApplication::activeModalWidget()); // nothing of the program's own follows
    }

    // The help file recorded must be the one start() gave the application, and the owner window
    // the main form's handle.
    void contentCallsTheHelpViewerWithTheApplicationsFile()
    {
        start();
        auto &s = scope->service();
        s.calls.clear();
        MainForm->Content1->Action()->trigger();
        QCOMPARE(s.callNames(), std::vector<std::string>{"WinHelpA"});
        QCOMPARE(s.calls[0].args, (std::vector<std::string>{
                                      std::to_string(MainForm->Handle()),
                                      "C:\\Morvale\\Software\\Brelvox\\BRELVOX.hlp", "3", "0"}));
    }

    void contentOnTheRealHelpViewer_data()
    {
        QTest::addColumn<QString>("helpFile");
        QTest::addColumn<bool>("found");
        QTest::newRow("installed help") << "C:\\Morvale\\Software\\Brelvox\\BRELVOX.hlp" << true;
        QTest::newRow("no such file") << "C:\\Morvale\\Software\\Brelvox\\MISSING.hlp" << false;
    }
    void contentOnTheRealHelpViewer()
    {
        QFETCH(QString, helpFile);
        QFETCH(bool, found);
        // This test runs on the real service, so the recorder from init() is dropped before the
        // other one is installed.
        scope.reset();
        QTemporaryDir dir;
        installService(std::make_unique<RealService>(
            std::make_unique<SandboxDriveTable>(dir.path().toStdString())));
        start();
        // Replaces the path set by start(). The viewer reads it only when Content is chosen.
        app->SetHelpFile(helpFile.toStdString());
        // Finds the viewer's window by object name among the visible top-level widgets, and gives
        // null if there is none.
        const auto helpWindow = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == "brelvoxHelp" && w->isVisible())
                    return w;
            return static_cast<QWidget *>(nullptr);
        };
        MessageBoxWatcher watcher;
        // Set while the watcher is still running, because its list of boxes is available only
        // after run() returns. Without it the wait below could end only on the help window.
        bool boxSeen = false;
        watcher.onShown = [&](const MessageBoxWatcher::Seen &) { boxSeen = true; };
        const auto boxes = watcher.run([&] {
            MainForm->Content1->Action()->trigger();
            // The viewer answers without blocking: with its window or its message.
            QTRY_VERIFY(helpWindow() || boxSeen);
            // Lets events still in the queue run while the watcher is active, so that a second box
            // would be counted too.
            QVERIFY(testing::deliverPendingEvents());
        });
        QWidget *help = helpWindow();
        QVERIFY(!QApplication::activeModalWidget()); // no box the watcher had yet to see
        if (found) {
            QVERIFY(help);
            QVERIFY(boxes.isEmpty());
        } else {
            QVERIFY(!help);
            // Only the viewer's own message, naming the file.
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].title, "Brelvox Help");
            QVERIFY(boxes[0].text.contains(helpFile));
        }
        // Null in the "no such file" row, where delete does nothing. The application then goes
        // before the service is taken out, and the temporary folder is removed last, on return.
        delete help;
        app.reset();
        MainForm = nullptr;
        installService(nullptr);
    }

    void exitClosesOnceAndEnds()
    {
        start();
        int closes = 0;
        const auto close = MainForm->OnClose();
        // Counts the calls and passes them on to the form's own handler, which is still needed to
        // free the roots checked below.
        MainForm->SetOnClose([&](vcl::TObject *sender, vcl::TCloseAction &action) {
            ++closes;
            close(sender, action);
        });
        MainForm->Exit1->Action()->trigger();
        QCOMPARE(closes, 1);
        QVERIFY(!MainForm->DriveRoots());
        QVERIFY(app->Terminated());
        QVERIFY(!MainForm->isVisible());
        QVERIFY(!QApplication::activeModalWidget()); // no question asked
    }

    void aboutBuildsAndFreesADialogEachTime()
    {
        start();
        // A QPointer turns null when its object is destroyed, so the list can tell after each
        // round whether the dialog was really freed. Two rounds show that the command works again
        // after the first dialog has gone.
        QList<QPointer<TAboutForm>> dialogs;
        for (int i = 0; i < 2; ++i)
            about([&](TAboutForm *dialog) {
                dialogs << dialog;
                QCOMPARE(AboutForm, dialog);
                QCOMPARE(dialog->parent(), MainForm);
                QVERIFY(dialog->isModal());
            });
        QCOMPARE(dialogs.size(), 2);
        QVERIFY(!dialogs[0] && !dialogs[1]); // each freed when it closed
        QVERIFY(!AboutForm);
    }

    void whileAboutIsOpenTheMainWindowTakesNoInput()
    {
        // Clean is enabled only with a removable drive. Without one, the last click would do
        // nothing and the test could not tell a blocked click from a dead button.
        scope->service().driveTypes = {{'a', DRIVE_REMOVABLE}};
        start();
        // Input as the window system delivers it, where a modal dialog blocks it.
        const auto clickClean = [] {
            // The click goes to the window and not to the button, so the button's centre is
            // converted to window coordinates.
            const QPoint at =
                MainForm->btnClean->mapTo(MainForm, MainForm->btnClean->rect().center());
            QTest::mouseClick(MainForm->windowHandle(), Qt::LeftButton, {}, at);
        };
        about([&](TAboutForm *) {
            clickClean();
            // Alt+H is the mnemonic of "&Help". If it got through, the menu would be open as a
            // popup, which is checked below.
            QTest::keyClick(MainForm->windowHandle(), Qt::Key_H, Qt::AltModifier);
        });
        QVERIFY(scope->service().fileOps.empty());
        QVERIFY(!QApplication::activePopupWidget());
        // The same click reaches the window once the dialog is gone.
        clickClean();
        QCOMPARE(scope->service().fileOps.size(), 1u);
    }
};

// The tests need a QApplication for their widgets and modal loops, and this macro provides it.
QTEST_MAIN(tst_MenuCommands)
#include "tst_menu_commands.moc"
