// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/translations.h"
#include "forms/uAbout.h"
#include "forms/uUtama.h"
#include "platform/drives/drive_kind.h"
#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/clean_notice_text.h"
#include "platform/shell/help_viewer.h"
#include "platform/udisks/eject_refusal.h"
#include "vcl/application.h"
#include "vcl/message_dlg.h"

#include "../support/modal_watcher.h"
#include "../support/recording_service.h"
#include "../support/test_text.h"

#include "build_settings.h"
#include "platform/shell/service.h"

#include <QLibraryInfo>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

#include <map>

using testing::MessageBoxWatcher;
using testing::RecordingScope;

namespace {

using Messages = std::map<std::pair<QString, QString>, QString>; // (context, source) -> translation

// The messages of a .ts file; an unfinished one maps to an empty translation.
Messages readTs(const QString &path)
{
    Messages messages;
    QFile file(path);
    // A file that cannot be opened gives an empty map. The caller then fails and does not pass
    // over nothing: an empty fresh extract misses its size check, and an empty shipped catalogue
    // fails at the first key looked up.
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    // These outlive one turn of the loop because a context's name comes once, ahead of its
    // messages: it holds for each message until the next name element. Source and translation are
    // overwritten message by message and stored at the message's end tag. Two messages with the
    // same context and source share one entry, and the later one wins.
    QString context, source, translation;
    bool unfinished = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"name")
            context = xml.readElementText();
        else if (xml.isStartElement() && xml.name() == u"source")
            source = xml.readElementText();
        else if (xml.isStartElement() && xml.name() == u"translation") {
            // Presence of the attribute is enough, whatever its value, so a message marked as
            // vanished counts as untranslated just like an unfinished one. It has to be read
            // before the element's text, since reading the text moves the reader on to the end
            // tag, which has no attributes.
            unfinished = xml.attributes().hasAttribute(QStringLiteral("type"));
            // A plural has its forms as child elements.
            translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.isEndElement() && xml.name() == u"message")
            messages[{context, source}] = unfinished ? QString() : translation;
    }
    return messages;
}

// Finds translators by their parent, the application object, so one installed with another parent
// would stay. The list returned is a copy, which lets the loop delete children while it walks.
void removeTranslations()
{
    for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

QString captionOf(const vcl::TMenuItem *item)
{
    return qs(item->Caption());
}

} // namespace

// The program's texts in the user's language: the German translation, loaded
// for a German locale, complete, and nothing changed in the C locale.
class tst_Translations : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordingScope> scope;
    // Declared after scope, so it is destroyed first even without cleanup(): the forms go while
    // the recording service's scope still stands.
    std::unique_ptr<vcl::TApplication> app;

private Q_SLOTS:
    // Runs before each data row too, so drive types and results set on one scope's service do not
    // carry over to the next row.
    void init() { scope = std::make_unique<RecordingScope>(); }
    // Runs after each test and data row, also after one that failed halfway. The forms go first,
    // while the service scope is still there. MainForm is a global that would otherwise dangle.
    // Translators and the default locale belong to the whole process: left in place after a German
    // test, they would turn up in a row that expects English.
    void cleanup()
    {
        app.reset();
        MainForm = nullptr;
        scope.reset();
        removeTranslations();
        QLocale::setDefault(QLocale::c());
    }

    void localesWithoutATranslationChangeNothing_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("C") << QLocale::c();
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates);
    }
    void localesWithoutATranslationChangeNothing()
    {
        QFETCH(QLocale, locale);
        // Called before the form is made, as in the German test, so the captions checked below
        // were built with whatever translators this call left installed.
        QVERIFY(!installTranslations(locale));
        app = std::make_unique<vcl::TApplication>();
        app->CreateForm(MainForm);
        MainForm->Show();
        QCOMPARE(captionOf(MainForm->File1), "&Program");
        QCOMPARE(qs(MainForm->cbxCleanAll->Caption()), "Clean all &drives");
        QCOMPARE(qs((*MainForm->cbDrive->Items())[0]), "None");
        MessageBoxWatcher watcher;
        // MessageDlg is modal and would block the test here, so the watcher runs it and hands back
        // what each box showed.
        const auto boxes = watcher.run([] {
            vcl::MessageDlg("Error while cleaning floppy drive !!", vcl::mtError, {vcl::mbOK}, 0);
        });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, "Error");
    }

    void germanLocaleGetsGerman()
    {
        QVERIFY(installTranslations(QLocale(QLocale::German, QLocale::Germany)));
        auto &service = scope->service();
        // Gives the window one drive to clean. The file operation's result of 1 is not zero, so
        // pressing Clean below ends in the error box whose German text is checked.
        service.driveTypes['a'] = platform::DRIVE_REMOVABLE;
        service.displayNames['a'] = "STICK (A:)";
        service.fileOperationResult = 1;
        app = std::make_unique<vcl::TApplication>();
        app->CreateForm(MainForm);
        MainForm->Show();
        QCOMPARE(captionOf(MainForm->File1), "&Programm");
        QCOMPARE(captionOf(MainForm->Exit1), "&Beenden");
        QCOMPARE(captionOf(MainForm->Help1), "&Hilfe");
        QCOMPARE(MainForm->About1->Action()->text(), "Ü&ber");
        QCOMPARE(qs(MainForm->btnClean->Caption()), "&Leeren");
        // Caption() is what the form reports and text() what the Qt button draws. Both are
        // compared, so a translation that reached one but not the other fails.
        QCOMPARE(MainForm->btnClean->text(), "&Leeren");
        QCOMPARE(qs(MainForm->Label1->Caption()), "&Gefundene Laufwerke:");
        QCOMPARE(qs(MainForm->Caption()), "Brelvox");
        QVERIFY(MainForm->N1->Action()->text().isEmpty());

        MessageBoxWatcher watcher;
        const auto boxes = watcher.run([] { MainForm->btnClean->click(); });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, "Fehler");
        QCOMPARE(boxes[0].text, "Fehler beim Leeren des Laufwerks!");

        // A local made on MainForm: it is gone when the test function returns, before cleanup()
        // takes the main form down.
        TAboutForm about(MainForm);
        QCOMPARE(about.windowTitle(), "Über Brelvox");
        QCOMPARE(qs(about.Label6->Caption()), "Homepage:");
        QCOMPARE(about.KVURLLabel1->PopupMenu()->Items()->Items(0)->Action()->text(), "Kopieren");
        // A drive without a label is shown by its kind, as the desktop names it.
        QCOMPARE(qs(platform::describeDrive(platform::DriveKind::Floppy, "", 'A').displayName),
                 "Diskettenlaufwerk (A:)");
        // Addresses are no words: they stay as they are.
        QCOMPARE(qs(about.KVURLLabel1->Caption()), settings::AuthorMail);
    }

    // What the desktop is told of a Clean and an Eject, with German digits.
    void cleanNoticeInGerman()
    {
        QVERIFY(installTranslations(QLocale(QLocale::German, QLocale::Germany)));
        // Two settings are needed: the translator supplies the words, while the default locale
        // supplies the digit grouping and the decimal comma, as in 1.234 and 5,1 MB. cleanup()
        // puts the C locale back.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // One drive for each wording: many entries, a single entry, nothing on the drive, and a
        // size that is not known, which drops the part about freed space. The 5050368 bytes become
        // 5,1 MB because units are powers of ten: 5.05 million rounds up, where units of 1048576
        // would give 4,8.
        const auto cleaned = platform::cleanedNotice(
            {{"A:", {1234, 5050368}}, {"B:", {1, 512}}, {"C:", {0, 0}}, {"D:", {7, std::nullopt}}},
            {'A', 'B'});
        QCOMPARE(cleaned.summary, "Leeren abgeschlossen");
        QCOMPARE(cleaned.body, "A: ist leer: 1.234 Einträge gelöscht, 5,1 MB freigegeben\n"
                               "B: ist leer: 1 Eintrag gelöscht, 512 Bytes freigegeben\n"
                               "C: ist leer: es war nichts darauf\n"
                               "D: ist leer: 7 Einträge gelöscht");
        QCOMPARE(cleaned.actions.value(0).second, "A: auswerfen");
        // With A and B both offered for ejecting, the button names its drive; with A alone the
        // plain verb is enough. value(0) yields an empty pair when there are no actions, so that
        // case fails the comparison and does not read past the end.
        QCOMPARE(platform::cleanedNotice({{"A:", {}}}, {'A'}).actions.value(0).second, "Auswerfen");
        QCOMPARE(platform::ejectedNotice('E', true, "").summary, "E: kann jetzt entfernt werden");
        platform::UdisksClient::Answer busy;
        busy.outcome = platform::UdisksClient::Outcome::Refused;
        busy.errorName = "org.freedesktop.UDisks2.Error.DeviceBusy";
        // The reason is handed over as bytes in the local encoding. The body expected below
        // contains ä and ß, so two sides that disagreed about the encoding would show up here.
        const auto refused = platform::ejectedNotice(
            'E', false, platform::ejectRefusal(busy, true).toLocal8Bit().toStdString());
        QCOMPARE(refused.summary, "E: wurde nicht ausgeworfen");
        QCOMPARE(refused.body, "es wird benutzt und bleibt eingehängt: schließen Sie die Dateien "
                               "und Programme, die es benutzen, und werfen Sie es dann im "
                               "Dateimanager aus");
    }

    void textsFitTheirControls_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("C") << QLocale::c();
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
    }
    // German runs longer than English; every caption must still be whole
    // within the bounds its form gives its control.
    void textsFitTheirControls()
    {
        QFETCH(QLocale, locale);
        // The result is ignored on purpose: for the C row no translation is installed and the call
        // returns false, yet the source texts have to fit as well.
        installTranslations(locale);
        app = std::make_unique<vcl::TApplication>();
        app->CreateForm(MainForm);
        MainForm->Show();
        TAboutForm about(MainForm);
        about.Show();
        for (QWidget *form : {static_cast<QWidget *>(MainForm), static_cast<QWidget *>(&about)}) {
            for (QAbstractButton *b : form->findChildren<QAbstractButton *>()) {
                if (!dynamic_cast<vcl::TControl *>(b))
                    continue; // Qt's own, such as the menu bar's overflow arrow
                // A push button's size hint has a floor of its own; its text is what counts.
                const int text = QFontMetrics(b->font()).horizontalAdvance(
                    QString(b->text()).remove(QLatin1Char('&')));
                // A push button needs its text plus 12 pixels, so a text 60 pixels wide asks for
                // 72. Another button, such as a check box, needs room for the indicator and the
                // gap beside it, in the sizes of the style in use. Ampersands are left out of the
                // measured text because they mark the shortcut key.
                const int needed =
                    qobject_cast<QPushButton *>(b)
                        ? text + 12
                        : text + b->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b) +
                              b->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
                QVERIFY2(needed <= b->width(), qPrintable(QStringLiteral("%1 \"%2\": %3 > %4")
                                                              .arg(b->objectName(), b->text())
                                                              .arg(needed)
                                                              .arg(b->width())));
            }
            const QRect area =
                form == MainForm ? MainForm->ClientArea()->rect() : about.ClientArea()->rect();
            // geometry() counts from the label's parent, so a label inside sbMain cannot be
            // compared with the client area and is passed over, as are hidden ones. What is
            // checked is the label's rectangle, not the width of its text.
            for (QLabel *l : form->findChildren<QLabel *>())
                if (l->isVisible() && l->parentWidget() != MainForm->sbMain)
                    QVERIFY2(area.contains(l->geometry()), qPrintable(l->objectName()));
        }
    }

    // Every text lupdate finds in the sources today has a German translation:
    // a text added or changed without one fails here.
    void everySourceTextHasAGermanTranslation()
    {
        const QString lupdate =
            QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/lupdate");
        if (!QFileInfo(lupdate).isExecutable())
            QSKIP("lupdate is not installed (qt6-l10n-tools)");
        QTemporaryDir dir;
        // A new file in an empty folder: lupdate has nothing to merge with, so the result holds
        // the texts of today's sources and no leftovers from earlier ones.
        const QString current = dir.filePath(QStringLiteral("current_de.ts"));
        QProcess run;
        run.start(lupdate,
                  {QStringLiteral("-locations"), QStringLiteral("none"),
                   QStringLiteral("@" BRELVOX_BINARY_DIR "/translations/translated_sources.lst"),
                   QStringLiteral("-ts"), current});
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitCode(), 0);
        const Messages found = readTs(current);
        const Messages shipped =
            readTs(QStringLiteral(BRELVOX_SOURCE_DIR "/translations/brelvox_de.ts"));
        // Guards the loop below, which would pass without checking anything if the extraction had
        // found no texts.
        QVERIFY(found.size() > 40);
        // Messages fresh from lupdate are unfinished, so their values are empty and the keys are
        // what counts. The source text is part of the key: a reworded text is a new key, which the
        // shipped catalogue lacks until it is translated. Shipped entries whose text has left the
        // sources are not looked at.
        for (const auto &[key, unused] : found) {
            const auto it = shipped.find(key);
            QVERIFY2(it != shipped.end() && !it->second.isEmpty(),
                     qPrintable(key.first + QStringLiteral(": ") + key.second));
        }
    }

    // The help comes in German too: the same pages, each linked as the English.
    void germanHelpHasEveryPage()
    {
        const QDir english(QStringLiteral(BRELVOX_SOURCE_DIR "/help"));
        const QDir german(english.filePath(QStringLiteral("de")));
        // The lists hold sorted file names, so a page too many in German fails as well as one too
        // few. The de folder is itself no file and does not appear in the English list.
        QCOMPARE(german.entryList(QDir::Files), english.entryList(QDir::Files));

        // No translator is installed in this test: the default locale is all it sets to German,
        // and the title checked below is the one in the German page.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QTemporaryDir sandbox;
        // The help path starts with C:, so the sandbox gets that drive. The .hlp file itself is
        // not created, and the call must still report success and show the page.
        QVERIFY(QDir(sandbox.path()).mkdir(QStringLiteral("C")));
        const platform::SandboxDriveTable drives(sandbox.path().toStdString());
        QWidget owner;
        const auto hwnd = platform::handles().windows.add(QPointer<QWidget>(&owner));
        QCOMPARE(platform::showHelp(hwnd, "C:\\Morvale\\Software\\Brelvox\\BRELVOX.hlp",
                                    platform::HELP_CONTENTS, 0, drives),
                 platform::TRUE);
        auto *browser = owner.findChild<QTextBrowser *>();
        QVERIFY(browser);
        QCOMPARE(QFileInfo(browser->source().toLocalFile()).dir().dirName(), "de");
        QCOMPARE(browser->documentTitle(), "Brelvox-Hilfe: Inhalt");
        // The handle table outlives this function but owner does not, so its entry is taken out
        // before owner goes.
        platform::handles().windows.remove(hwnd);
    }

    void commandLineUnderALocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("C") << "C"
                           << "Usage: brelvox-sandbox DIR";
        QTest::newRow("German") << "de_DE.UTF-8"
                                << "Aufruf: brelvox-sandbox ORDNER";
        QTest::newRow("German by LANGUAGE") << "LANGUAGE=de"
                                            << "Aufruf: brelvox-sandbox ORDNER";
    }
    // The installed program, run as a user runs it: the locale alone decides.
    void commandLineUnderALocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, firstLine);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tester's own LANGUAGE must not decide the outcome. LC_ALL overrides LANG and the
        // other LC_ variables, so it is the one other variable that needs setting. The
        // "LANGUAGE=de" row puts "de" beside an English LC_ALL and expects German, which shows
        // that LANGUAGE wins.
        env.remove(QStringLiteral("LANGUAGE"));
        if (locale.startsWith(QLatin1String("LANGUAGE="))) {
            env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
            env.insert(QStringLiteral("LANGUAGE"), locale.section(QLatin1Char('='), 1));
        } else {
            env.insert(QStringLiteral("LC_ALL"), locale);
        }
        run.setProcessEnvironment(env);
        const QString program = QStringLiteral(BRELVOX_BINARY_DIR "/app/brelvox-sandbox");
        QVERIFY2(QFileInfo(program).isExecutable(), "brelvox-sandbox is not built");
        run.start(program, {QStringLiteral("--help")});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 0);
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        QCOMPARE(out.section(QLatin1Char('\n'), 0, 0), firstLine);
    }
};

QTEST_MAIN(tst_Translations)
#include "tst_translations.moc"
