// SPDX-License-Identifier: GPL-3.0-or-later
#include "build_settings.h"
#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/help_viewer.h"
#include "platform/shell/service.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <algorithm>
#include <memory>

using namespace platform;

namespace {

// Most tests leave this path missing on the sandbox drive, since init() makes an empty C folder
// only, and the contents page opens all the same. driveTableMapsThePath() writes a file there, and
// then that file must be the one shown.
constexpr const char *HelpFile = "C:\\Morvale\\Software\\Brelvox\\BRELVOX.hlp";
// These three are commands that showHelp() must answer with FALSE and without touching an open
// window; otherCommands() checks them.
constexpr UINT HELP_CONTEXT = 1;
constexpr UINT HELP_KEY = 0x0101;
constexpr UINT HELP_FINDER = 0x000b;

// The document title is how the tests tell the contents page from a topic or from the page written
// to the sandbox drive.
const QString ContentsTitle = QStringLiteral("Brelvox Help: Contents");

// Finds the window by its object name among the top-level widgets, hidden ones included, and gives
// null if there is none. A second match only logs a warning and the last one found is returned, so
// tests that care about the number use helpWindowCount().
QWidget *helpWindow()
{
    QWidget *found = nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w->objectName() == QLatin1String("brelvoxHelp")) {
            if (found)
                qWarning("more than one help window");
            found = w;
        }
    }
    return found;
}

// Counts hidden windows too, so a closed window counts until it is really deleted.
int helpWindowCount()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return int(std::count_if(windows.begin(), windows.end(), [](QWidget *w) {
        return w->objectName() == QLatin1String("brelvoxHelp");
    }));
}

// Only a visible box counts: one that was dismissed but is still waiting for its deletion is
// passed over.
QMessageBox *messageBox()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Takes null and passes it on, so a missing window shows up as a missing browser.
QTextBrowser *browserOf(QWidget *window)
{
    return window ? window->findChild<QTextBrowser *>() : nullptr;
}

// Lists each link target once, in order of first appearance. Formatting inside a link splits its
// text into several fragments with the same href, hence the check for duplicates.
QStringList anchorsOf(const QTextDocument &doc)
{
    QStringList hrefs;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isAnchor() && !hrefs.contains(f.anchorHref()))
                hrefs << f.anchorHref();
        }
    }
    return hrefs;
}

// Clicks the link to href the way a user does, on the text on the screen.
bool clickLink(QTextBrowser *browser, const QString &href)
{
    const QTextDocument *doc = browser->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.charFormat().isAnchor() || frag.charFormat().anchorHref() != href)
                continue;
            // The middle of the fragment is the spot least likely to miss the link: for a fragment
            // at position 40 with 10 characters the cursor goes to 45.
            QTextCursor cursor(browser->document());
            cursor.setPosition(frag.position() + frag.length() / 2);
            // As a reader would, scroll a link below the window's fold into view.
            QScrollBar *scroll = browser->verticalScrollBar();
            // Puts the link at half the height of the viewport. With the bar at 0, the link at y
            // 900 and a viewport 400 high, the new value is 0 + 900 - 200 = 700, and the link
            // lands at y 200. The bar clamps the value near either end of the page.
            scroll->setValue(scroll->value() + browser->cursorRect(cursor).center().y() -
                             browser->viewport()->height() / 2);
            // cursorRect() is relative to the viewport, so the point has to be taken anew after
            // scrolling.
            const QPoint at = browser->cursorRect(cursor).center();
            if (!browser->viewport()->rect().contains(at))
                return false;
            // A scroll area gets its mouse events through the viewport, so the click goes there
            // and not to the browser itself.
            QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
            return true;
        }
    }
    return false;
}

// Gives the file name without its folder, so the tests do not depend on where the help files are
// kept.
QString sourceName(QTextBrowser *browser)
{
    return browser->source().fileName();
}

// Makes the missing folders first. A failed mkpath() is not reported by itself but shows when the
// file cannot be opened, and a short write counts as a failure too.
bool writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Builds a small page with the title in both head and body. The title goes in unescaped, so it
// must hold no HTML characters.
QByteArray page(const char *title)
{
    return QByteArray("<html><head><title>") + title + "</title></head><body><p>" + title +
           "</p></body></html>";
}

} // namespace

// Drives showHelp() through real widgets: an owner window known by a handle, a temporary folder as
// the sandbox, and a drive table on top of it. Qt Test calls init() and cleanup() around every
// test row, so each starts with no help window and an empty drive C. The tests find the viewer's
// windows among the application's top-level widgets, because showHelp() returns only TRUE or
// FALSE.
class TestHelpViewer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensContentsPage();
    void linksOpenTopics_data();
    void linksOpenTopics();
    void everyTopicIsLinkedAndEveryLinkResolves();
    void secondCallRaisesTheSameWindow();
    void closedWindowIsDeletedAndReopens();
    void windowLivesNoLongerThanItsOwner();
    void opensWithoutAnOwner();
    void missingFileGetsTheViewersMessage_data();
    void missingFileGetsTheViewersMessage();
    void driveTableMapsThePath_data();
    void driveTableMapsThePath();
    void otherCommands_data();
    void otherCommands();
    void closesByKeyboard_data();
    void closesByKeyboard();

private:
    std::unique_ptr<QWidget> m_owner;
    // The handle under which init() registers m_owner; showHelp() is given this and not the
    // widget.
    HWND m_hwnd = 0;
    // Holds one folder for each drive letter; init() makes only C.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Reads from m_dir, so it is declared after it and goes first on destruction.
    std::unique_ptr<SandboxDriveTable> m_drives;
};

void TestHelpViewer::init()
{
    m_owner = std::make_unique<QWidget>();
    m_owner->setWindowTitle(QStringLiteral("owner"));
    m_owner->show();
    // The table gets a QPointer, which turns null when the widget dies, so a test may delete the
    // owner while its handle is still registered.
    m_hwnd = handles().windows.add(QPointer<QWidget>(m_owner.get()));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("C")));
    m_drives = std::make_unique<SandboxDriveTable>(m_dir->path().toStdString());
}

void TestHelpViewer::cleanup()
{
    // The handle is withdrawn while its window still exists, and only then is the owner deleted.
    handles().windows.remove(m_hwnd);
    m_owner.reset();
    // Deleting one window can delete others in the list as its children. The QPointers to those
    // turn null, and deleting null does nothing, so no widget is deleted twice.
    QList<QPointer<QWidget>> left;
    for (QWidget *w : QApplication::topLevelWidgets())
        left << w;
    for (const auto &w : left)
        delete w.data();
    // The table goes before the folder it was built on.
    m_drives.reset();
    m_dir.reset();
}

void TestHelpViewer::opensContentsPage()
{
    QCOMPARE(showHelp(m_hwnd, HelpFile, HELP_CONTENTS, 0, *m_drives), TRUE);

    QWidget *window = helpWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    // A widget with a parent is normally embedded in it; this one has the owner as parent and must
    // still be a window of its own.
    QVERIFY(window->isWindow());
    QCOMPARE(window->windowModality(), Qt::NonModal);
    QCOMPARE(window->windowTitle(), QStringLiteral("Brelvox Help"));
    QCOMPARE(window->parentWidget(), m_owner.get());
    // A window to assistive tools, not a nameless filler.
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(window);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::Window);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Brelvox Help"));

    QTextBrowser *browser = browserOf(window);
    QVERIFY(browser);
    QCOMPARE(browser->documentTitle(), ContentsTitle);
    // Compared in upper case, because only the name matters here and not how its letters are
    // written.
    QCOMPARE(sourceName(browser).toUpper(), QStringLiteral("BRELVOX.HLP"));
    // Read as HTML, not shown as its source text.
    QVERIFY(!browser->toPlainText().contains(QLatin1String("<a href")));
    QVERIFY(!anchorsOf(*browser->document()).isEmpty());
}

// Each topic has a title of its own, so a link that opens the wrong page fails on the title even
// before the file name is compared.
void TestHelpViewer::linksOpenTopics_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("title");
    QTest::addRow("drive list") << "drive-list.html"
                                << "Brelvox Help: The drive list";
    QTest::addRow("clean") << "clean.html"
                           << "Brelvox Help: Clean";
    QTest::addRow("clean all") << "clean-all.html"
                               << "Brelvox Help: Clean all drives";
    QTest::addRow("volume label") << "volume-label.html"
                                  << "Brelvox Help: Clean volume label";
    QTest::addRow("error") << "error.html"
                           << "Brelvox Help: Error while cleaning";
}

// Visits the topic three times, and leaves it once by the back button, once by the page's own link
// and once by the home button.
void TestHelpViewer::linksOpenTopics()
{
    QFETCH(QString, href);
    QFETCH(QString, title);
    QCOMPARE(showHelp(m_hwnd, HelpFile, HELP_CONTENTS, 0, *m_drives), TRUE);
    QWidget *window = helpWindow();
    QVERIFY(window);
    // clickLink() works with positions on the screen, so the window has to be shown and laid out
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTextBrowser *browser = browserOf(window);
    auto *back = window->findChild<QPushButton *>(QStringLiteral("back"));
    auto *home = window->findChild<QPushButton *>(QStringLiteral("home"));
    QVERIFY(back && home);
    // The contents page is the first one opened, so there is nothing to go back to yet.
    QVERIFY(!back->isEnabled());

    QVERIFY(clickLink(browser, href));
    QTRY_COMPARE_WITH_TIMEOUT(browser->documentTitle(), title, 30000);
    QCOMPARE(sourceName(browser), href);
    QVERIFY(back->isEnabled());

    back->click();
    // Compared without waiting: the contents page must be loaded by the time click() returns.
    QCOMPARE(browser->documentTitle(), ContentsTitle);

    QVERIFY(clickLink(browser, href));
    QTRY_COMPARE_WITH_TIMEOUT(browser->documentTitle(), title, 30000);
    // Every topic links back to the contents page, which must load as HTML too.
    QVERIFY(clickLink(browser, QStringLiteral("BRELVOX.hlp")));
    QTRY_COMPARE_WITH_TIMEOUT(browser->documentTitle(), ContentsTitle, 30000);
    QVERIFY(!browser->toPlainText().contains(QLatin1String("<a href")));

    QVERIFY(clickLink(browser, href));
    QTRY_COMPARE_WITH_TIMEOUT(browser->documentTitle(), title, 30000);
    home->click();
    QCOMPARE(browser->documentTitle(), ContentsTitle);
}

// Walks the help files in the source folder breadth first from the contents page, without opening
// the viewer. It fails on a link to a file that is not there and on a file that no link leads to.
void TestHelpViewer::everyTopicIsLinkedAndEveryLinkResolves()
{
    const QDir dir(QString::fromUtf8(settings::SourceHelpDir));
    QStringList all = dir.entryList(QDir::Files);
    QVERIFY(all.contains(QStringLiteral("BRELVOX.hlp")));

    // A name is entered here when it is queued, not when it is read. Topics link back to the
    // contents page, and without this the walk would never end.
    QSet<QString> reached{QStringLiteral("BRELVOX.hlp")};
    QStringList queue{QStringLiteral("BRELVOX.hlp")};
    while (!queue.isEmpty()) {
        const QString name = queue.takeFirst();
        QFile f(dir.filePath(name));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(name));
        QTextDocument doc;
        doc.setHtml(QString::fromUtf8(f.readAll()));
        QVERIFY2(!doc.metaInformation(QTextDocument::DocumentTitle).isEmpty(), qPrintable(name));
        for (const QString &href : anchorsOf(doc)) {
            // path() drops a fragment, so a link to "clean.html#top" is checked as "clean.html".
            const QString target = QUrl(href).path();
            QVERIFY2(dir.exists(target), qPrintable(name + QLatin1String(" -> ") + href));
            if (!reached.contains(target)) {
                reached.insert(target);
                queue << target;
            }
        }
    }
    // This covers every file in the folder, whatever its kind, so a picture or style sheet put
    // there fails unless some page links to it.
    for (const QString &name : all)
        QVERIFY2(reached.contains(name), qPrintable(name + QLatin1String(" is not linked")));
}

void TestHelpViewer::secondCallRaisesTheSameWindow()
{
    QCOMPARE(showHelp(m_hwnd, HelpFile, HELP_CONTENTS, 0, *m_drives), TRUE);
    QPointer<QWidget> first = helpWindow();
    QVERIFY(first);
    QTextBrowser *browser = browserOf(first);
    QVERIFY(QTest::qWaitForWindowExposed(first));
    // Moves away from the contents page, so that the second call has to bring it back as well as
    // reuse the window.
    QVERIFY(clickLink(browser, QStringLiteral("clean.html")));
    QTRY_COMPARE_WITH_TIMEOUT(sourceName(browser), QStringLiteral("clean.html"), 30000);

    // The owner must hold the activation first; otherwise the last check would pass even if the
    // second call raised nothing.
    m_owner->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), m_owner.get(), 30000);

    QCOMPARE(showHelp(m_hwnd, HelpFile, HELP_CONTENTS, 0, *m_drives), TRUE);
    QCOMPARE(helpWindowCount(), 1);
    QCOMPARE(helpWindow(), first.data());
    QCOMPARE(browser->documentTitle(), ContentsTitle);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), first.data(), 30000);
}

// Closing must delete the window and not just hide it, and the next call must cope with the old
// one being gone.
void TestHelpViewer::closedWindowIsDeletedAndReopens()
{
    QCOMPARE(showHelp(m_hwnd, HelpFile, HELP_CONTENTS, 0, *m_drives), TRUE);
    QPointer<QWidget> first = helpWindow();
    QVERIFY(first);
    QVERIFY(first->close());
    // The deletion comes through the event loop after close() has returned, so the test waits for
    // the QPointer to turn null.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 30000);
    QCOMPARE(helpWindowCount(), 0);

    QCOMPARE(showHelp(m_hwnd, HelpFile, HELP_CONTENTS, 0, *m_drives), TRUE);
    QVERIFY(helpWindow());
    QCOMPARE(browserOf(helpWindow())->documentTitle(), ContentsTitle);
}

void TestHelpViewer::windowLivesNoLongerThanItsOwner()
{
    QCOMPARE(showHelp(m_hwnd, HelpFile, HELP_CONTENTS, 0, *m_drives), TRUE);
    QPointer<QWidget> window = helpWindow();
    QVERIFY(window);
    // A child widget is deleted within its parent's destructor, so the pointer is null at once and
    // no wait is needed. cleanup() then finds m_owner already empty.
    m_owner.reset();
    QVERIFY(window.isNull());
}

void TestHelpViewer::opensWithoutAnOwner()
{
    // A handle the test never registered, so no owner window is found for it.
    const HWND unknown = m_hwnd + 1000;
    QCOMPARE(showHelp(unknown, HelpFile, HELP_CONTENTS, 0, *m_drives), TRUE);
    QWidget *window = helpWindow();
    QVERIFY(window);
    QCOMPARE(window->parentWidget(), nullptr);
    // With no parent to delete it, the window has to delete itself when it is closed.
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(browserOf(window)->documentTitle(), ContentsTitle);
}

// The dot-dot rows end in the name of a real help file. A wrong folder alone is forgiven, as
// driveTableMapsThePath() shows, so it is the ".." that must get them refused.
void TestHelpViewer::missingFileGetsTheViewersMessage_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addRow("unknown name") << QByteArray("C:\\X\\NOPE.hlp");
    QTest::addRow("no name") << QByteArray("C:\\Morvale\\Software\\Brelvox\\");
    QTest::addRow("empty") << QByteArray("");
    QTest::addRow("dot-dot inside")
        << QByteArray("C:\\Morvale\\..\\Software\\Brelvox\\BRELVOX.hlp");
    QTest::addRow("dot-dot first") << QByteArray("..\\BRELVOX.hlp");
    QTest::addRow("dot-dot slashes") << QByteArray("C:/Morvale/../BRELVOX.hlp");
}

void TestHelpViewer::missingFileGetsTheViewersMessage()
{
    QFETCH(QByteArray, path);
    QCOMPARE(showHelp(m_hwnd, path.constData(), HELP_CONTENTS, 0, *m_drives), FALSE);

    QCOMPARE(helpWindowCount(), 0);
    QMessageBox *box = messageBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Brelvox Help"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    // The message quotes the path just as it was passed, backslashes included. For the empty path
    // it reads "Cannot open the help file ." with nothing before the full stop.
    QVERIFY2(box->text().contains(QLatin1String("Cannot open the help file " + path + '.')),
             qPrintable(box->text()));
    QVERIFY(box->informativeText().contains(QLatin1String("reinstall")));
    QCOMPARE(box->parentWidget(), m_owner.get());
    // Shown without blocking: showHelp has already returned.
    QCOMPARE(box->windowModality(), Qt::WindowModal);

    // The box deletes itself once it is dismissed, so from here on only the QPointer may be asked
    // about it.
    QPointer<QMessageBox> closed = box;
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY_WITH_TIMEOUT(closed.isNull(), 30000);
}

// The title tells which file was opened: "Sandbox help" is the page written to drive C, and
// ContentsTitle is the program's own contents page.
void TestHelpViewer::driveTableMapsThePath_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("title"); // empty: rejected

    const QString sandbox = QStringLiteral("Sandbox help");
    QTest::addRow("mapped file wins") << QByteArray(HelpFile) << sandbox;
    QTest::addRow("lower-case letter")
        << QByteArray("c:\\Morvale\\Software\\Brelvox\\BRELVOX.hlp") << sandbox;
    QTest::addRow("forward slashes")
        << QByteArray("C:/Morvale/Software/Brelvox/BRELVOX.hlp") << sandbox;
    // If the drive has no such file, the file name alone decides, and it leads to the program's
    // own page.
    QTest::addRow("not on the drive")
        << QByteArray("C:\\Morvale\\Other\\BRELVOX.hlp") << ContentsTitle;
    QTest::addRow("letter not in the table")
        << QByteArray("D:\\Morvale\\Software\\Brelvox\\BRELVOX.hlp") << ContentsTitle;
    QTest::addRow("name in another case") << QByteArray("C:\\X\\brelvox.HLP") << ContentsTitle;
    // The folder Deep and the target file both exist, so this path would open if it were followed;
    // it has to be refused for its "..".
    QTest::addRow("dot-dot on the drive")
        << QByteArray("C:\\Morvale\\Software\\Brelvox\\Deep\\..\\BRELVOX.hlp") << QString();
    // outside.hlp really lies next to the C folder, so a path that climbed out of the drive would
    // find a page to show.
    QTest::addRow("dot-dot out of the drive") << QByteArray("C:\\..\\outside.hlp") << QString();
}

void TestHelpViewer::driveTableMapsThePath()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, title);
    const QString c = m_dir->filePath(QStringLiteral("C"));
    QVERIFY(writeFile(c + QLatin1String("/Morvale/Software/Brelvox/BRELVOX.hlp"),
                      page("Sandbox help")));
    QVERIFY(QDir().mkpath(c + QLatin1String("/Morvale/Software/Brelvox/Deep")));
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("outside.hlp")), page("Outside")));
    // Built after the files are in place and used instead of m_drives, so the result does not
    // hinge on when a table looks at its folder.
    SandboxDriveTable drives(m_dir->path().toStdString());

    const BOOL shown = showHelp(m_hwnd, path.constData(), HELP_CONTENTS, 0, drives);

    if (title.isEmpty()) {
        QCOMPARE(shown, FALSE);
        QCOMPARE(helpWindowCount(), 0);
        QVERIFY(messageBox());
        QVERIFY(messageBox()->text().contains(QString::fromLatin1(path)));
        return;
    }
    QCOMPARE(shown, TRUE);
    // Opening the fallback page is a success and must not bring up a message as well.
    QVERIFY(!messageBox());
    QTextBrowser *browser = browserOf(helpWindow());
    QVERIFY(browser);
    QCOMPARE(browser->documentTitle(), title);
}

void TestHelpViewer::otherCommands_data()
{
    QTest::addColumn<UINT>("command");
    QTest::addColumn<BOOL>("result");
    QTest::addColumn<bool>("windowStays");
    // Quit answers TRUE even when there is no window to close.
    QTest::addRow("quit") << HELP_QUIT << TRUE << false;
    QTest::addRow("context") << HELP_CONTEXT << FALSE << true;
    QTest::addRow("key") << HELP_KEY << FALSE << true;
    QTest::addRow("finder") << HELP_FINDER << FALSE << true;
}

void TestHelpViewer::otherCommands()
{
    QFETCH(UINT, command);
    QFETCH(BOOL, result);
    QFETCH(bool, windowStays);

    // With no help window open, no command but Contents opens one or says anything.
    QCOMPARE(showHelp(m_hwnd, HelpFile, command, 0, *m_drives), result);
    QCOMPARE(helpWindowCount(), 0);
    QVERIFY(!messageBox());

    // Now the same command again with a window open: quit must close it, the others must leave it
    // visible.
    QCOMPARE(showHelp(m_hwnd, HelpFile, HELP_CONTENTS, 0, *m_drives), TRUE);
    QPointer<QWidget> window = helpWindow();
    QVERIFY(window);
    QCOMPARE(showHelp(m_hwnd, HelpFile, command, 0, *m_drives), result);
    if (windowStays) {
        QVERIFY(window && window->isVisible());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 30000);
    }
    QVERIFY(!messageBox());
}

void TestHelpViewer::closesByKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
    QTest::addRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
}

// The keys act wherever the focus is in the window, the text included.
void TestHelpViewer::closesByKeyboard()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QCOMPARE(showHelp(m_hwnd, HelpFile, HELP_CONTENTS, 0, *m_drives), TRUE);
    QPointer<QWidget> window = helpWindow();
    QVERIFY(window);
    // Focus and key presses reach a window reliably only when it is active.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTextBrowser *browser = browserOf(window);
    // The text browser handles keys itself, so it is the place where a shortcut of the window
    // could get lost.
    browser->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), browser, 30000);

    QTest::keyClick(browser, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 30000);
    // The keys must close the help window only and leave its owner open.
    QVERIFY(m_owner->isVisible());
}

QTEST_MAIN(TestHelpViewer)
#include "tst_help_viewer.moc"
