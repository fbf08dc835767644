/*
 * Checks a progress window that stays hidden during a short run, appears as a modal dialog during
 * a long one and can cancel it. The tests play the busy run themselves: advanceFor() calls
 * advance() over and over, and the dialog is looked up as the application's active modal widget.
 * No test runs an event loop of its own, so showing, updating and clicking all have to happen
 * inside advance().
 */
#include "platform/progress_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>

using platform::ProgressWindow;

namespace {

// Calls advance() as a busy run would, for at most `ms`, until `stop` says so.
template<typename Stop> bool advanceFor(ProgressWindow &window, qint64 ms, Stop stop)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        // False from advance() means the run was cancelled. Running out of time and being stopped
        // both give true, so callers still have to check that the dialog is there.
        if (!window.advance("item.txt"))
            return false;
        if (stop())
            break;
        // At 200 microseconds a pause, a run of 100 ms makes at most about 500 calls.
        QThread::usleep(200);
    }
    return true;
}

// Null when no modal window is up or when it is of another type.
QProgressDialog *shownDialog()
{
    return qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
}

} // namespace

class TestProgressWindow : public QObject
{
    Q_OBJECT

private slots:
    void shortRunShowsNothing();
    void longRunShowsOwnedModalWindow_data();
    void longRunShowsOwnedModalWindow();
    void cancelStopsTheRun();
};

void TestProgressWindow::shortRunShowsNothing()
{
    QWidget owner;
    ProgressWindow window(&owner, "Deleting...", "%1 items deleted", true);
    QVERIFY(advanceFor(window, 100, [] { return false; }));
    QVERIFY(!window.isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestProgressWindow::longRunShowsOwnedModalWindow_data()
{
    QTest::addColumn<bool>("showNames");
    QTest::newRow("with names") << true;
    QTest::newRow("simple progress") << false;
}

void TestProgressWindow::longRunShowsOwnedModalWindow()
{
    QFETCH(bool, showNames);
    QWidget owner;
    owner.show();
    ProgressWindow window(&owner, "Brelvox in Action...", "%1 items deleted", showNames);
    // Five seconds is only the limit; the loop ends as soon as the dialog shows.
    QVERIFY(advanceFor(window, 5000, [] { return shownDialog() != nullptr; }));
    // The window keeps being brought up to date while the run goes on.
    QVERIFY(advanceFor(window, 100, [] { return false; }));

    QProgressDialog *dialog = shownDialog();
    QVERIFY(dialog);
    QVERIFY(window.isVisible());
    QCOMPARE(dialog->parentWidget(), &owner);
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Brelvox in Action..."));
    const QString label = dialog->findChild<QLabel *>()->text();
    // The %1 must have become a count of at least 1, so "0 items deleted" fails.
    QVERIFY2(label.contains(QRegularExpression("^[1-9][0-9]* items deleted")), qPrintable(label));
    QCOMPARE(label.contains("item.txt"), showNames);
}

void TestProgressWindow::cancelStopsTheRun()
{
    QWidget owner;
    owner.show();
    ProgressWindow window(&owner, "Deleting...", "%1 items deleted", true);
    QVERIFY(advanceFor(window, 5000, [] { return shownDialog() != nullptr; }));
    QProgressDialog *dialog = shownDialog();
    QVERIFY(dialog);
    // The click is only queued here and lands when advance() handles events, as a user's click
    // would in mid-run.
    QTimer::singleShot(0, dialog->findChild<QPushButton *>(), &QPushButton::click);
    QVERIFY(!advanceFor(window, 5000, [] { return false; }));
    // A cancelled window keeps refusing, so a caller that misses the first false is still told to
    // stop.
    QVERIFY(!window.advance("after"));
}

QTEST_MAIN(TestProgressWindow)
#include "tst_progress_window.moc"
