// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/run_progress.h"
#include "platform/shell/file_operation_face.h"
#include "platform/shell/progress_texts.h"
#include "platform/shell/service.h"
#include "platform/ui/progress_window.h"

#include "tests/support/scratch_drives.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTranslator>

using platform::FileOperationFace;
using platform::ProgressTexts;
using platform::ProgressWindow;
using platform::RunPacing;
using platform::RunProgress;

namespace {

// Paces the window by hand: it appears after `delay`.
class Delay : public RunPacing
{
public:
    // Zero brings the window up at once. An hour keeps it away for as long as a test lasts.
    explicit Delay(std::chrono::milliseconds delay) : m_delay(delay) {}
    std::chrono::milliseconds progressDelay() const override { return m_delay; }

private:
    std::chrono::milliseconds m_delay;
};

// The dialog as the user meets it: null if no modal widget is active, if it is of another kind, or
// if it is not visible.
QProgressDialog *shownDialog()
{
    auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

QString labelOf(QProgressDialog *dialog)
{
    return dialog->findChild<QLabel *>()->text();
}

// Lets the event loop run until nothing more is queued.
void settle()
{
    // Several passes, because handling one event may post others.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// In order: the title, the count and the item. The count fills %1 of the second, the path and the
// drive fill %1 and %2 of the third, as in "first.txt on B:".
const ProgressTexts kEnglish{QStringLiteral("Deleting from B:"), QStringLiteral("%1 items deleted"),
                             QStringLiteral("%1 on %2")};

// A window that appears at once over a shown owner, on a run of its own.
struct ShownWindow
{
    // The window is built on members declared before it, and the owner is shown after that: the
    // dialog does not come up inside this constructor but once the event loop runs, hence dialog()
    // below.
    explicit ShownWindow(ProgressTexts texts = kEnglish) : window(&owner, std::move(texts), run)
    {
        owner.show();
    }
    // Waits for it to be on screen.
    QProgressDialog *dialog()
    {
        // Null after 30 seconds without a dialog, so callers check the result before they use it.
        if (!QTest::qWaitFor([] { return shownDialog() != nullptr; }, 30000))
            return nullptr;
        return shownDialog();
    }

    // The order of these four matters: `run` takes `now`, and `window` takes `owner` and `run`.
    // Destruction goes backwards, so the window is gone before what it refers to.
    QWidget owner;
    Delay now{std::chrono::milliseconds(0)};
    RunProgress run{now};
    ProgressWindow window;
};

// One item done on drive `where`, at `path` from its root.
bool advanceAt(RunProgress &run, const std::string &where, const std::string &path)
{
    // The name is what follows the last slash: "DOCS/second.txt" gives "second.txt". Without a
    // slash rfind() gives npos, and npos + 1 wraps to 0, so "first.txt" stays whole. The callback
    // holds `path` by reference and must not be called after this returns.
    return run.advance(path.substr(path.rfind('/') + 1), where, [&] { return path; });
}

// The program's German, as it loads it for a German locale, while it lives.
class German
{
public:
    German() : m_loaded(m_translator.load(QStringLiteral(":/i18n/brelvox_de.qm")))
    {
        // The locale is set below even if the translation did not load, so a test has to check
        // loaded() before it compares texts.
        if (m_loaded)
            QCoreApplication::installTranslator(&m_translator);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    // Puts back the locale that initTestCase() sets, not the one found on construction, so the
    // tests that follow see English digits again.
    ~German()
    {
        QCoreApplication::removeTranslator(&m_translator);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    bool loaded() const { return m_loaded; }

private:
    // Declared before `m_loaded`, whose initialiser calls load() on it.
    QTranslator m_translator;
    bool m_loaded;
};

} // namespace

// Drives a RunProgress by hand, as a worker would, and looks at what the progress window makes of
// it: when it appears, what its title and label say, and how Cancel gets back to the run. Worker
// and window share a single thread here, so the window sees a new count only when the event loop
// runs, which is why most labels are polled for. One test does without a window and takes the
// snapshots itself.
class TestProgressWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runsShorterThanTheDelayShowNothing();
    void showsAnOwnedModalWindow_data();
    void showsAnOwnedModalWindow();
    void textsOfAFileOperation_data();
    void textsOfAFileOperation();
    void aLongPathIsShortenedNotTheWindowWidened();
    void theItemIsTakenOncePerLook();
    void cancelAsksTheRunToStop();
};

void TestProgressWindow::initTestCase()
{
    // The counts are grouped as the locale groups digits; the C locale groups none.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestProgressWindow::runsShorterThanTheDelayShowNothing()
{
    QWidget owner;
    owner.show();
    Delay never(std::chrono::hours(1));
    RunProgress run(never);
    {
        // The inner scope ends the window while the run still lives. The check after it shows that
        // the end does not bring the dialog up either.
        ProgressWindow window(&owner, kEnglish, run);
        for (int i = 0; i < 1000; ++i)
            QVERIFY(run.advance("item.txt"));
        settle();
        QVERIFY(!window.isVisible());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
    settle();
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestProgressWindow::showsAnOwnedModalWindow_data()
{
    QTest::addColumn<bool>("showItem");
    QTest::newRow("with the item") << true;
    QTest::newRow("simple progress") << false;
}

void TestProgressWindow::showsAnOwnedModalWindow()
{
    QFETCH(bool, showItem);
    // Without the item text the label is the count alone, with no second line. The title is a
    // fixed one here and names no drive.
    ProgressTexts texts = kEnglish;
    texts.title = QStringLiteral("Brelvox in Action...");
    if (!showItem)
        texts.item.clear();
    ShownWindow shown(texts);
    RunProgress &run = shown.run;
    QProgressDialog *dialog = shown.dialog();
    QVERIFY(dialog);
    QVERIFY(shown.window.isVisible());
    // With the owner as parent and application modality, the dialog stays over the owner and
    // blocks input to it.
    QCOMPARE(dialog->parentWidget(), &shown.owner);
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Brelvox in Action..."));
    // Assistive tools name the bar by what is under way.
    auto *bar = dialog->findChild<QProgressBar *>();
    QVERIFY(bar);
    QCOMPARE(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Name),
             QStringLiteral("Brelvox in Action..."));
    // The window reads the run's counters on its own: it keeps up as the run goes on.
    QVERIFY(advanceAt(run, "B:", "first.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(
        labelOf(dialog), showItem ? "1 items deleted\nfirst.txt on B:" : "1 items deleted", 30000);
    // The run is given slashes, and the label shows backslashes: "DOCS/second.txt" becomes
    // "DOCS\second.txt".
    QVERIFY(advanceAt(run, "B:", "DOCS/second.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(
        labelOf(dialog), showItem ? "2 items deleted\nDOCS\\second.txt on B:" : "2 items deleted",
        30000);
}

void TestProgressWindow::textsOfAFileOperation_data()
{
    QTest::addColumn<bool>("german");
    QTest::addColumn<uint>("func");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QByteArrayList>("from");
    QTest::addColumn<QByteArrayList>("to");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("label"); // after 12345 items, the first at B:\SUB\DEEP\X.BIN

    using platform::FO_COPY, platform::FO_DELETE, platform::FO_MOVE;
    using platform::FOF_ALLOWUNDO, platform::FOF_NOCONFIRMATION, platform::FOF_SIMPLEPROGRESS;
    const QByteArrayList b{"B:\\*.*"};
    // The last entry names B: again, the second in lower case: the title lists each drive once, as
    // a capital, in the order of first mention.
    const QByteArrayList abc{"A:\\*.*", "b:\\*.*", "C:\\*.*", "B:\\OLD"};
    const QByteArrayList none;
    const int clean = FOF_NOCONFIRMATION;
    // Seven operations in either language. The German texts differ in the digit grouping too,
    // 12.345 for 12,345, so translation and locale are both put to the test.
    for (const bool german : {false, true}) {
        const char *language = german ? "German" : "English";
        QTest::addRow("%s: Clean of one drive", language)
            << german << uint(FO_DELETE) << clean << b << none
            << (german ? "Löschen auf B:" : "Deleting from B:")
            << (german ? "12.345 Objekte gelöscht\nSUB\\DEEP\\X.BIN auf B:"
                       : "12,345 items deleted\nSUB\\DEEP\\X.BIN on B:");
        QTest::addRow("%s: Clean of three drives, one named twice", language)
            << german << uint(FO_DELETE) << clean << abc << none
            << (german ? "Löschen auf A:, B: und C:" : "Deleting from A:, B: and C:")
            << (german ? "12.345 Objekte gelöscht\nSUB\\DEEP\\X.BIN auf B:"
                       : "12,345 items deleted\nSUB\\DEEP\\X.BIN on B:");
        // Named C: before B:, and the title keeps that order: it does not sort the drives.
        QTest::addRow("%s: two drives", language)
            << german << uint(FO_DELETE) << clean << QByteArrayList{"C:\\X", "B:\\Y"} << none
            << (german ? "Löschen auf C: und B:" : "Deleting from C: and B:")
            << (german ? "12.345 Objekte gelöscht\nSUB\\DEEP\\X.BIN auf B:"
                       : "12,345 items deleted\nSUB\\DEEP\\X.BIN on B:");
        // FOF_ALLOWUNDO turns the same delete into a move to the trash, which changes both the
        // title and the wording of the count.
        QTest::addRow("%s: to the trash", language)
            << german << uint(FO_DELETE) << (clean | FOF_ALLOWUNDO) << b << none
            << (german ? "Von B: in den Papierkorb verschieben" : "Moving from B: to the trash")
            << (german ? "12.345 Objekte in den Papierkorb verschoben\nSUB\\DEEP\\X.BIN auf B:"
                       : "12,345 items moved to the trash\nSUB\\DEEP\\X.BIN on B:");
        // With a target, the title and the item name the drive written to. The source A: does not
        // appear.
        QTest::addRow("%s: copy", language)
            << german << uint(FO_COPY) << clean << QByteArrayList{"A:\\*.*"}
            << QByteArrayList{"B:\\SUB"} << (german ? "Kopieren nach B:" : "Copying to B:")
            << (german ? "12.345 Objekte kopiert\nSUB\\DEEP\\X.BIN nach B:"
                       : "12,345 items copied\nSUB\\DEEP\\X.BIN to B:");
        QTest::addRow("%s: move", language)
            << german << uint(FO_MOVE) << clean << QByteArrayList{"A:\\*.*"}
            << QByteArrayList{"B:\\"} << (german ? "Verschieben nach B:" : "Moving to B:")
            << (german ? "12.345 Objekte verschoben\nSUB\\DEEP\\X.BIN nach B:"
                       : "12,345 items moved\nSUB\\DEEP\\X.BIN to B:");
        // The caller's own title, and no item.
        QTest::addRow("%s: simple progress", language)
            << german << uint(FO_DELETE) << (clean | FOF_SIMPLEPROGRESS) << b << none
            << "Brelvox in Action..."
            << (german ? "12.345 Objekte gelöscht" : "12,345 items deleted");
    }
    // A name without a drive leaves the title as it was.
    QTest::newRow("no drive named")
        << false << uint(FO_DELETE) << clean << QByteArrayList{"nowhere"} << none << "Deleting..."
        << "12,345 items deleted\nSUB\\DEEP\\X.BIN on B:";
}

// The window as a file operation shows it: the drives in its title, the count
// grouped as the locale groups digits, the item with its folder.
void TestProgressWindow::textsOfAFileOperation()
{
    QFETCH(bool, german);
    QFETCH(uint, func);
    QFETCH(int, flags);
    QFETCH(QByteArrayList, from);
    QFETCH(QByteArrayList, to);
    QFETCH(QString, title);
    QFETCH(QString, label);
    // Empty for the English rows. In the German rows it lives until the test function returns,
    // also after a failed check, so the translation does not leak into the next row.
    std::optional<German> language;
    if (german) {
        language.emplace();
        QVERIFY(language->loaded());
    }
    QWidget owner;
    owner.show();
    // The operation names its owner by handle, so the widget has to be in the table first. That
    // the dialog's parent is the owner shows that the handle was resolved.
    const auto hwnd = platform::handles().windows.add(QPointer<QWidget>(&owner));
    // `op` keeps bare pointers into these two arrays, so they have to outlive it and the face.
    const QByteArray sources = testing::nameList(from);
    const QByteArray targets = testing::nameList(to);
    platform::SHFILEOPSTRUCTA op = {};
    op.hwnd = hwnd;
    op.wFunc = func;
    op.pFrom = sources.constData();
    op.pTo = targets.constData();
    op.fFlags = platform::WORD(flags);
    op.lpszProgressTitle = "Brelvox in Action...";
    Delay now(std::chrono::milliseconds(0));
    RunProgress run(now);
    {
        // The face goes at the end of this scope, before the run it watches and before the owner's
        // handle is removed.
        FileOperationFace face(op);
        face.showProgress(run);
        QTRY_VERIFY_WITH_TIMEOUT(face.progressUp(), 30000);
        QProgressDialog *dialog = shownDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), &owner);
        QCOMPARE(dialog->windowTitle(), title);
        // One item here and 12344 in the loop make 12345. The loop lets no event through, so the
        // window does not look in between, and the label keeps the item taken first, X.BIN,
        // although the later ones are SUB/OTHER.
        QVERIFY(advanceAt(run, "B:", "SUB/DEEP/X.BIN"));
        for (int i = 1; i < 12345; ++i)
            QVERIFY(advanceAt(run, "B:", "SUB/OTHER"));
        QTRY_COMPARE_WITH_TIMEOUT(labelOf(dialog), label, 30000);
    }
    platform::handles().windows.remove(hwnd);
}

void TestProgressWindow::aLongPathIsShortenedNotTheWindowWidened()
{
    ShownWindow shown;
    QProgressDialog *dialog = shown.dialog();
    QVERIFY(dialog);
    // Taken before the long path arrives, to compare with the width at the end.
    const int width = dialog->width();
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "FOLDER" + std::to_string(i) + '/';
    QVERIFY(advanceAt(shown.run, "B:", deep + "X.BIN"));
    QTRY_VERIFY_WITH_TIMEOUT(labelOf(dialog).startsWith("1 items deleted\nFOLDER0\\"), 30000);
    // A change of size may still be queued after the label has changed. It has to happen before
    // the width is read.
    settle();
    // From the second line on, which leaves out the count.
    const QString item = labelOf(dialog).section(QLatin1Char('\n'), 1);
    QVERIFY2(item.endsWith(QStringLiteral("\\X.BIN on B:")), qPrintable(item));
    // Start and end of the path are both kept, FOLDER0 and X.BIN, so the cut is in the middle.
    QVERIFY2(item.contains(QChar(0x2026)), qPrintable(item)); // the ellipsis
    QCOMPARE(dialog->width(), width);
}

// The item is what the worker does once per look of the window, not once
// per item: a path as deep as the tree, spelled out for every item, would
// cost a deep tree its depth squared.
void TestProgressWindow::theItemIsTakenOncePerLook()
{
    // No window is made in this test: the calls of snapshot() stand for its looks.
    Delay never(std::chrono::hours(1));
    RunProgress run(never);
    int spelled = 0;
    // Counts how often the run really asks for the path.
    const auto pathOf = [&] {
        ++spelled;
        return std::string("SUB/X");
    };
    for (int i = 0; i < 1000; ++i)
        QVERIFY(run.advance("X", "B:", pathOf));
    QCOMPARE(spelled, 1); // the first, taken for the window's first look
    // This look makes the run take the item of the next advance. So each round below spells one
    // path, in its first advance, and its snapshot asks for the next: 1 + 3 = 4. The last snapshot
    // has no advance after it and adds nothing.
    QCOMPARE(run.snapshot().item.path, "SUB/X");
    for (int look = 0; look < 3; ++look) {
        for (int i = 0; i < 100; ++i)
            QVERIFY(run.advance("X", "B:", pathOf));
        const RunProgress::Snapshot now = run.snapshot();
        // The count, unlike the item, is exact at each look: 1100, 1200, 1300.
        QCOMPARE(now.done, std::uint64_t(1100 + 100 * look));
        QCOMPARE(now.item.where, "B:");
    }
    QCOMPARE(spelled, 4);
}

void TestProgressWindow::cancelAsksTheRunToStop()
{
    ShownWindow shown;
    RunProgress &run = shown.run;
    QProgressDialog *dialog = shown.dialog();
    QVERIFY(dialog);
    // True while nobody has cancelled, so the false below is due to the click.
    QVERIFY(run.advance("before"));

    auto *cancel = dialog->findChild<QPushButton *>();
    cancel->click();
    // click() runs the handlers before it returns, so the request is there without the event loop.
    QVERIFY(run.cancelRequested());
    // The worker learns of the cancel from this result: false tells it to stop.
    QVERIFY(!run.advance("after"));
    // It stays up, saying so, until the run has ended.
    settle();
    QVERIFY(shown.window.isVisible());
    QCOMPARE(labelOf(dialog), QStringLiteral("Stopping..."));
    // Disabled, so a second click cannot ask again while the run winds down.
    QVERIFY(!cancel->isEnabled());
}

QTEST_MAIN(TestProgressWindow)
#include "tst_progress_window.moc"
