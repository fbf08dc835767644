// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/run_progress.h"
#include "platform/ui/progress_window.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

using platform::ProgressWindow;
using platform::RunPacing;
using platform::RunProgress;

namespace {

// Paces the window by hand: it appears after `delay`.
class Delay : public RunPacing
{
public:
    explicit Delay(std::chrono::milliseconds delay) : m_delay(delay) {}
    std::chrono::milliseconds progressDelay() const override { return m_delay; }

private:
    std::chrono::milliseconds m_delay;
};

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
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

class TestProgressWindow : public QObject
{
    Q_OBJECT

private slots:
    void runsShorterThanTheDelayShowNothing();
    void showsAnOwnedModalWindow_data();
    void showsAnOwnedModalWindow();
    void cancelAsksTheRunToStop();
};

void TestProgressWindow::runsShorterThanTheDelayShowNothing()
{
    QWidget owner;
    owner.show();
    Delay never(std::chrono::hours(1));
    RunProgress run(never);
    {
        ProgressWindow window(&owner, "Deleting...", "%1 items deleted", true, run);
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
    QTest::addColumn<bool>("showNames");
    QTest::newRow("with names") << true;
    QTest::newRow("simple progress") << false;
}

void TestProgressWindow::showsAnOwnedModalWindow()
{
    QFETCH(bool, showNames);
    QWidget owner;
    owner.show();
    Delay now(std::chrono::milliseconds(0));
    RunProgress run(now);
    ProgressWindow window(&owner, "Brelvox in Action...", "%1 items deleted", showNames, run);
    QTRY_VERIFY_WITH_TIMEOUT(shownDialog(), 30000);

    QProgressDialog *dialog = shownDialog();
    QVERIFY(window.isVisible());
    QCOMPARE(dialog->parentWidget(), &owner);
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Brelvox in Action..."));
    // Assistive tools name the bar by what is under way.
    auto *bar = dialog->findChild<QProgressBar *>();
    QVERIFY(bar);
    QCOMPARE(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Name),
             QStringLiteral("Brelvox in Action..."));
    // The window reads the run's counters on its own: it keeps up as the run goes on.
    run.advance("first.txt");
    run.advance("second.txt");
    const QString expected = showNames ? "2 items deleted\nsecond.txt" : "2 items deleted";
    QTRY_COMPARE_WITH_TIMEOUT(labelOf(dialog), expected, 30000);
}

void TestProgressWindow::cancelAsksTheRunToStop()
{
    QWidget owner;
    owner.show();
    Delay now(std::chrono::milliseconds(0));
    RunProgress run(now);
    ProgressWindow window(&owner, "Deleting...", "%1 items deleted", true, run);
    QTRY_VERIFY_WITH_TIMEOUT(shownDialog(), 30000);
    QProgressDialog *dialog = shownDialog();
    QVERIFY(run.advance("before"));

    auto *cancel = dialog->findChild<QPushButton *>();
    cancel->click();
    QVERIFY(run.cancelRequested());
    QVERIFY(!run.advance("after"));
    // It stays up, saying so, until the run has ended.
    settle();
    QVERIFY(window.isVisible());
    QCOMPARE(labelOf(dialog), QStringLiteral("Stopping..."));
    QVERIFY(!cancel->isEnabled());
}

QTEST_MAIN(TestProgressWindow)
#include "tst_progress_window.moc"
