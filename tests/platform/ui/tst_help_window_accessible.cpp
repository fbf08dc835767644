// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/help_window.h"

#include <QAccessible>
#include <QTextBrowser>
#include <QtTest>

using platform::HelpWindow;

// The help window to assistive tools and to the keyboard: a window whose
// page's links are links they can press, and links that Tab reaches.
class tst_HelpWindowAccessible : public QObject
{
    Q_OBJECT

    static QUrl page(const char *name)
    {
        // The macro is a string literal that the compiler joins with "/help/", so the pages are
        // read from the source tree.
        return QUrl::fromLocalFile(QStringLiteral(BRELVOX_SOURCE_DIR "/help/") +
                                   QLatin1String(name));
    }

    // The window's children that are links, by name.
    static QMap<QString, QAccessibleInterface *> linksOf(QAccessibleInterface *window)
    {
        // Keyed by the link's text: of two links with the same text the later one stays. The
        // interfaces are borrowed and must not be deleted here.
        QMap<QString, QAccessibleInterface *> links;
        for (int i = 0; i < window->childCount(); ++i) {
            QAccessibleInterface *child = window->child(i);
            // A child may be null, and children that are not links are passed over without a check
            // of their place in the tree.
            if (child && child->role() == QAccessible::Link) {
                links.insert(child->text(QAccessible::Name), child);
                // The tree holds together both ways.
                if (child->parent() != window || window->indexOfChild(child) != i)
                    return {};
            }
        }
        // A broken tree has returned an empty map before this, so the callers' checks for a topic
        // fail then as well.
        return links;
    }

private Q_SLOTS:
    void linksArePressable()
    {
        QWidget owner;
        auto *window = new HelpWindow(&owner);
        window->showContents(page("BRELVOX.hlp"));
        // The link's rectangle is compared with the screen further down, which makes sense only
        // once the window is really there.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *browser = window->findChild<QTextBrowser *>();
        QVERIFY(browser);

        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(window);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Window);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Brelvox Help"));
        auto links = linksOf(a);
        const QStringList topics = {"The drive list", "Clean", "Clean all drives",
                                    "Clean volume label"};
        for (const QString &topic : topics)
            QVERIFY2(links.contains(topic), qPrintable(topic));
        // The name is the text of the link, the description its target as the page writes it.
        QCOMPARE(links.value("Clean")->text(QAccessible::Description), "clean.html");
        // On the screen where the page shows it.
        const QRect onScreen = links.value("Clean")->rect();
        QVERIFY(!onScreen.isEmpty());
        // Accessible rectangles are in screen coordinates, so the viewport's corner is mapped to
        // them before the two are compared.
        QVERIFY(QRect(browser->viewport()->mapToGlobal(QPoint()), browser->viewport()->size())
                    .intersects(onScreen));

        QAccessibleActionInterface *press = links.value("Clean")->actionInterface();
        QVERIFY(press);
        // Pressing is the one action a link offers.
        QCOMPARE(press->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        // The new page is checked on the very next line with no wait, so the press must have
        // loaded it before it returns.
        press->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(browser->source().fileName(), QStringLiteral("clean.html"));
        // The press went through the browser's history, so the reader can go back to the contents.
        QVERIFY(browser->isBackwardAvailable());

        // The links are now the new page's.
        links = linksOf(a);
        // The same window interface is asked again, not a fresh one: its children must follow the
        // page. Interfaces taken from the old page are not used from here on.
        QVERIFY(links.contains("Contents"));
        QVERIFY(!links.contains("The drive list"));
        delete window;
    }

    // Tab moves from link to link inside the page, and Enter follows the
    // link it is on.
    void tabReachesTheLinks()
    {
        QWidget owner;
        auto *window = new HelpWindow(&owner);
        window->showContents(page("BRELVOX.hlp"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // A widget has the keyboard focus only while its window is the active one, so activation
        // comes before setFocus().
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *browser = window->findChild<QTextBrowser *>();
        browser->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(browser->hasFocus(), 30000);
        QTest::keyClick(browser, Qt::Key_Tab);
        // Tab was used up inside the page and did not move on to another widget.
        QCOMPARE(QApplication::focusWidget(), browser);
        // The browser selects the link that has the focus, so the selected text names it: the
        // first Tab gives the first link, the second Tab the next.
        QCOMPARE(browser->textCursor().selectedText(), QStringLiteral("The drive list"));
        QTest::keyClick(browser, Qt::Key_Tab);
        QCOMPARE(browser->textCursor().selectedText(), QStringLiteral("Clean"));
        QTest::keyClick(browser, Qt::Key_Return);
        // Unlike the press above, the page is waited for here.
        QTRY_COMPARE_WITH_TIMEOUT(browser->source().fileName(), QStringLiteral("clean.html"),
                                  30000);
        delete window;
    }
};

QTEST_MAIN(tst_HelpWindowAccessible)
#include "tst_help_window_accessible.moc"
