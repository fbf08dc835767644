// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"
#include "build_settings.h"
#include "forms/uUtama.h"
#include "platform/drives/sandbox_drive_table.h"
#include "vcl/application.h"

#include "../support/test_text.h"

#include <QtTest>

#include <fstream>

// The whole program on a sandbox: it starts, shows its window with the
// sandbox's removable drives, and ends with 0 however the window is closed.
class tst_Startup : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Each drive is a folder named by its letter, with its kind in a .type file beside it and, for
    // E, a name in a .label file. C is fixed so that runsAndEnds() can see it left out of the
    // list.
    void makeSandbox()
    {
        QDir d(dir.path());
        for (const char *letter : {"A", "B", "C", "E"})
            QVERIFY(d.mkpath(letter));
        // The unnamed stream is destroyed at the end of the statement, which closes the file, so
        // the text is written out before a test starts the program.
        for (const auto &[file, text] : {std::pair{"A.type", "floppy"},
                                         {"B.type", "floppy"},
                                         {"C.type", "fixed"},
                                         {"E.type", "removable"},
                                         {"E.label", "USB DISK"}})
            std::ofstream(dir.filePath(file).toStdString()) << text << '\n';
    }

private Q_SLOTS:
    void initTestCase() { makeSandbox(); }

    void runsAndEnds_data()
    {
        QTest::addColumn<bool>("viaMenu");
        QTest::newRow("Program > Exit") << true;
        QTest::newRow("close box") << false;
    }
    void runsAndEnds()
    {
        QFETCH(bool, viaMenu);
        QStringList seen;
        bool wasVisible = false;
        // runBrelvox() returns when the program has ended, so the checks are queued beforehand and
        // run from its event loop. What they find is copied into locals, as MainForm is null
        // afterwards.
        QTimer::singleShot(0, [&] {
            wasVisible = MainForm && MainForm->isVisible();
            QCOMPARE(vcl::Application->MainForm(), MainForm);
            QCOMPARE(qs(vcl::Application->Title()), "Brelvox");
            QCOMPARE(qs(vcl::Application->HelpFile()),
                     "C:\\Morvale\\Software\\Brelvox\\BRELVOX.hlp");
            for (int i = 0; i < MainForm->cbDrive->Items()->Count(); ++i)
                seen << qs((*MainForm->cbDrive->Items())[i]);
            if (viaMenu)
                MainForm->Exit1->Action()->trigger();
            else
                MainForm->close();
        });
        const int code =
            runBrelvox(std::make_unique<platform::SandboxDriveTable>(dir.path().toStdString()));
        QCOMPARE(code, 0);
        QVERIFY(wasVisible);
        // C is fixed and does not appear; A and B have no label and go by their kind, E goes by
        // its label.
        QCOMPARE(seen, (QStringList{"Floppy Disk Drive (A:)", "Floppy Disk Drive (B:)",
                                    "USB DISK (E:)"}));
        // Both globals must be cleared by the end of the run, as the next row starts the program
        // again in the same process.
        QVERIFY(!vcl::Application);
        QVERIFY(!MainForm);
    }

    // The desktop ties the windows to the desktop entry by its name; the
    // program's title is no display name, which Qt would add to every caption.
    void windowsBelongToTheDesktopEntry()
    {
        QString desktopFile, displayName;
        QTimer::singleShot(0, [&] {
            desktopFile = QGuiApplication::desktopFileName();
            displayName = QGuiApplication::applicationDisplayName();
            MainForm->Exit1->Action()->trigger();
        });
        QCOMPARE(
            runBrelvox(std::make_unique<platform::SandboxDriveTable>(dir.path().toStdString())), 0);
        QCOMPARE(desktopFile, settings::AppId);
        // Without a display name set, Qt answers with the application name, so equality shows that
        // the title did not become one.
        QCOMPARE(displayName, QCoreApplication::applicationName());
    }
};

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
