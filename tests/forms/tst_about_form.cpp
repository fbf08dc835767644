// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/uAbout.h"

#include "build_settings.h"
#include "platform/shell/service.h"
#include "platform/ui/cursor_resource.h"

#include "../support/pending_events.h"
#include "../support/recording_service.h"
#include "../support/test_text.h"

// Mouse input through the window, so modality, context menus and hovering
// work as on the desktop.
#define QTEST_QPA_MOUSE_HANDLING

#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <cmath>
#include <functional>

using testing::RecordingScope;

// The About dialog: its layout, its links and its closing rules, shown in a
// real modal loop with the recording service in place of the shell.
class tst_AboutForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordingScope> scope;
    std::unique_ptr<QWidget> mainWindow; // stands in for the owner
    // Owned by mainWindow, so it is valid only from init() to cleanup().
    QPushButton *mainButton = nullptr;
    // One test object serves all the tests, so init() sets this back to 0.
    int mainClicks = 0;

    // Runs step on the modal dialog once ShowModal is under way. A dialog that
    // does not close is ended with -1 after a while, so the test fails
    // instead of hanging.
    static vcl::TModalResult showModal(TAboutForm *form, const std::function<void(QWidget *)> &step)
    {
        // Both timers are set before ShowModal(), which blocks until the dialog closes. With form
        // as their context they end with it, so the long one cannot fire on a dialog already
        // destroyed. Step gets a null pointer if no modal dialog is up.
        QTimer::singleShot(0, form, [step] { step(QApplication::activeModalWidget()); });
        // The value -1 differs from the mrCancel that the tests expect, so a dialog ended this way
        // fails the comparison.
        QTimer::singleShot(5000, form, [form] { form->SetModalResult(-1); });
        return form->ShowModal();
    }

    static QPoint inside(const QWidget *w) { return w->rect().center(); }

    // Right-clicks the label and returns the texts of the popup's items, or an empty list if no
    // popup came up. With chooseFirst it also triggers the first item.
    static QStringList popupTexts(QWidget *label, bool chooseFirst)
    {
        QStringList texts;
        // The timer writes to the local texts, so it has to fire before this function returns. It
        // is set before the click because the click may be held up until the popup closes.
        QTimer::singleShot(0, label, [&texts, chooseFirst] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (const QAction *a : menu->actions())
                texts << a->text();
            if (chooseFirst && !menu->actions().isEmpty())
                menu->actions().first()->trigger();
            if (menu->isVisible())
                menu->close();
        });
        QTest::mouseClick(label, Qt::RightButton, {}, inside(label));
        return texts;
    }

    static std::vector<vcl::TLabel *> plainLabels(const TAboutForm *f)
    {
        return {f->Label1, f->Label2, f->Label3, f->Label5, f->Label6, f->Label7};
    }

    // Index 0 is the mail link and 1 the home page. The data rows and the targets array elsewhere
    // count on this order.
    static std::vector<KVURLLabel::TKVURLLabel *> links(const TAboutForm *f)
    {
        return {f->KVURLLabel1, f->KVURLLabel2};
    }

private Q_SLOTS:
    // Runs before each test and each data row. The recorder comes first, so that it is already in
    // place for the calls the links make when a dialog is built.
    void init()
    {
        scope = std::make_unique<RecordingScope>();
        mainWindow = std::make_unique<QWidget>();
        mainWindow->resize(247, 162);
        mainButton = new QPushButton("Clean", mainWindow.get());
        mainButton->setGeometry(86, 112, 75, 25);
        mainClicks = 0;
        // The connection ends when the button is deleted, so the next init() does not count a
        // click twice.
        connect(mainButton, &QPushButton::clicked, this, [this] { ++mainClicks; });
        mainWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow.get()));
    }
    void cleanup()
    {
        // The window is destroyed while the recorder is still there, the reverse of the order in
        // init().
        mainWindow.reset();
        scope.reset();
    }

    void frame()
    {
        // The form has a parent but lives on the stack. It is destroyed at the end of the test,
        // before cleanup() deletes the main window, which would otherwise try to delete it too.
        TAboutForm form(mainWindow.get());
        QCOMPARE(form.objectName(), "AboutForm");
        QCOMPARE(qs(form.Caption()), "About Brelvox");
        QCOMPARE(form.windowTitle(), "About Brelvox");
        QCOMPARE(form.BorderStyle(), vcl::bsDialog);
        QCOMPARE(form.ClientArea()->size(), QSize(298, 304));
        QCOMPARE(form.Position(), vcl::poScreenCenter);
        QCOMPARE(qs(form.Font()->Name()), "MS Sans Serif");
        // A negative height gives the size of the characters in pixels. At 96 pixels per inch, 8
        // points are 8 * 96 / 72 = 10.67, rounded to 11. The fonts() test finds that 11 again in
        // the labels.
        QCOMPARE(form.Font()->Height(), -11);
        QCOMPARE(form.Font()->Charset(), vcl::DEFAULT_CHARSET);
        QCOMPARE(form.Font()->Color(), vcl::clWindowText);
        QVERIFY(form.Font()->Style().empty());
        QCOMPARE(form.PixelsPerInch(), 96);
        QCOMPARE(form.TextHeight(), 13);
        QCOMPARE(form.ActiveControl(), form.btnOK);

        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // A fixed dialog frame whose caption bar holds only the close box.
        const Qt::WindowFlags flags = form.windowFlags();
        // Qt::Dialog contains the bit of Qt::Window, so the type is masked out and compared whole;
        // testing single bits would accept other kinds of window.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                           Qt::WindowContextHelpButtonHint)));
        // Equal minimum and maximum sizes keep the user from resizing the dialog.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QCOMPARE(form.size(), QSize(298, 304));
        // Centred on the screen, within the window frame's width; the stored
        // Left and Top do not count.
        const QPoint offset =
            form.geometry().center() - form.screen()->availableGeometry().center();
        // The width of the left border. The result may differ by this much depending on whether
        // the frame or its content was centred. Where the platform draws no frame it is 0 and the
        // centres must agree exactly.
        const int frame = form.geometry().x() - form.frameGeometry().x();
        QVERIFY2(qAbs(offset.x()) <= frame && qAbs(offset.y()) <= frame,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
        QVERIFY(form.pos() != QPoint(272, 144));
        // OK has the focus from the start and is the only control that takes it.
        QCOMPARE(form.focusWidget(), form.btnOK);
        QCOMPARE(form.btnOK->TabOrder(), 0);
        // The search takes in nested widgets as well, so nothing inside another control can take
        // the focus unnoticed.
        for (QWidget *w : form.ClientArea()->findChildren<QWidget *>())
            if (w != form.btnOK)
                QVERIFY2(w->focusPolicy() == Qt::NoFocus, qPrintable(w->objectName()));
    }

    void controls()
    {
        TAboutForm form(mainWindow.get());
        form.Show();
        struct Placed
        {
            QWidget *widget;
            QRect bounds;
        };
        // Each rectangle is x, y, width and height within the client area. The bevel ends at 70 +
        // 198 = 268, which leaves 5 pixels above the button at 273.
        for (const Placed &p :
             {Placed{form.Bevel1, {8, 70, 283, 198}}, Placed{form.imgIcon, {8, 12, 32, 32}},
              Placed{form.btnOK, {212, 273, 75, 25}}})
            QCOMPARE(p.widget->geometry(), p.bounds);
        QCOMPARE(form.Bevel1->Shape(), vcl::bsBox);
        QCOMPARE(form.Bevel1->Style(), vcl::bsLowered);
        QCOMPARE(qs(form.btnOK->Caption()), "&OK");

        // The icon: the program's main icon at 32 by 32.
        QVERIFY(form.imgIcon->AutoSize());
        QVERIFY(form.imgIcon->Transparent());
        QCOMPARE(qs(form.imgIcon->Picture()), "MAINICON");
        const QPixmap shown = form.imgIcon->pixmap();
        QCOMPARE(shown.size(), QSize(32, 32));
        // Both pictures are taken at the same size, so they can be compared pixel by pixel.
        QCOMPARE(shown.toImage(), platform::loadMainIcon().pixmap(QSize(32, 32)).toImage());

        struct Text
        {
            vcl::TLabel *label;
            QPoint pos;
            QString caption;
        };
        // Only positions are listed here. The sizes depend on the fonts of the machine, so the
        // loop checks them against each label's size hint instead.
        const Text texts[] = {
            {form.Label1, {54, 8}, "Brelvox"},
            {form.Label2, {54, 34}, "Floppy disk cleaner."},
            {form.Label3, {14, 74}, settings::AboutCredit},
            {form.Label5, {14, 130}, "E-mail:"},
            {form.Label6, {14, 146}, "Home Page:"},
            {form.Label7, {54, 50}, "Version: 1.20"},
            {form.KVURLLabel1, {52, 130}, settings::AuthorMail},
            {form.KVURLLabel2, {79, 146}, settings::MakerHome},
        };
        for (const Text &t : texts) {
            QCOMPARE(t.label->pos(), t.pos);
            QCOMPARE(qs(t.label->Caption()), t.caption);
            QCOMPARE(t.label->text(), t.caption);
            QVERIFY(t.label->Transparent());
            QVERIFY(t.label->AutoSize());
            // The width follows the caption in the label's own font.
            QCOMPARE(t.label->size(), t.label->sizeHint());
            QVERIFY(t.label->width() >= QFontMetrics(t.label->font()).horizontalAdvance(t.caption));
        }
        // The mail link shows the bare address, while its target carries the "mailto:" prefix. The
        // copy test depends on this difference.
        QCOMPARE(qs(form.KVURLLabel1->URLTarget()),
                 QStringLiteral("mailto:") + settings::AuthorMail);
        QCOMPARE(qs(form.KVURLLabel2->URLTarget()), settings::MakerHome);
        for (auto *link : links(&form)) {
            QCOMPARE(link->ClickedColor(), vcl::clPurple);
            QCOMPARE(qs(link->Author()), settings::URLLabelCredit);
            QVERIFY(link->StaticUnderline());
            QCOMPARE(link->Cursor(), 5);
            QCOMPARE(link->cursor().shape(), Qt::BitmapCursor);
            QCOMPARE(link->cursor().hotSpot(), QPoint(5, 0));
        }
        // Created in the stored order, so later controls lie over earlier ones.
        QWidgetList order;
        // Qt keeps child widgets in stacking order, lowest first. Children that are not widgets
        // are skipped, which is also what makes the static_cast valid.
        for (QObject *child : form.ClientArea()->children())
            if (child->isWidgetType())
                order << static_cast<QWidget *>(child);
        QCOMPARE(order, (QWidgetList{form.Bevel1, form.imgIcon, form.Label1, form.Label2,
                                     form.Label3, form.Label5, form.Label6, form.Label7,
                                     form.KVURLLabel1, form.KVURLLabel2, form.btnOK}));
        // The two links do not run into their captions.
        QVERIFY(form.Label5->geometry().right() < form.KVURLLabel1->x());
        // right() is the last column inside the rectangle, so a caption may touch its link but not
        // overlap it. "Home Page:" starts at 14 and its link at 79, which leaves it 65 pixels: 14
        // + 65 - 1 = 78.
        QVERIFY(form.Label6->geometry().right() < form.KVURLLabel2->x());
    }

    void fonts()
    {
        TAboutForm form(mainWindow.get());
        form.Show();
        const QFont title = form.Label1->font();
        QVERIFY(!form.Label1->ParentFont());
        QCOMPARE(qs(form.Label1->Font()->Name()), "Times New Roman");
        QCOMPARE(form.Label1->Font()->Charset(), vcl::ANSI_CHARSET);
        QCOMPARE(form.Label1->Font()->Color(), vcl::clWindowText);
        QCOMPARE(title.pixelSize(), 21);
        QVERIFY(title.italic());
        // QFont holds what was asked for, while QFontInfo tells what the system found. Times New
        // Roman may be absent, so two other serif families are accepted, but the match must still
        // be italic.
        const QFontInfo titleInfo(title);
        QVERIFY(titleInfo.italic());
        QVERIFY2(QStringList({"Times New Roman", "Liberation Serif", "DejaVu Serif"})
                     .contains(titleInfo.family()),
                 qPrintable(titleInfo.family()));

        for (vcl::TLabel *label :
             {form.Label2, form.Label3, form.Label5, form.Label6, form.Label7}) {
            // These labels take their font from the form, so their size and family must follow it.
            QVERIFY(label->ParentFont());
            QCOMPARE(label->font().pixelSize(), 11);
            QVERIFY(!label->font().italic() && !label->font().underline());
            QCOMPARE(label->font().family(), form.font().family());
        }
        for (auto *link : links(&form)) {
            // Colour and underline give the links a font of their own, yet its size must still
            // equal that of the labels beside them.
            QVERIFY(!link->ParentFont());
            QCOMPARE(link->Font()->Color(), vcl::clBlue);
            QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
            QVERIFY(link->Font()->Style() == vcl::TFontStyles{vcl::fsUnderline});
            QVERIFY(link->font().underline());
            QCOMPARE(link->font().pixelSize(), 11);
        }
    }

    void closing_data()
    {
        // The text selects the branch in closing(); "close" is the one that falls through to the
        // last else.
        QTest::addColumn<QString>("how");
        QTest::newRow("OK clicked") << "click";
        QTest::newRow("Enter on OK") << "enter";
        QTest::newRow("keypad Enter on OK") << "keypad";
        QTest::newRow("Space on OK") << "space";
        QTest::newRow("close box") << "close";
    }
    void closing()
    {
        QFETCH(QString, how);
        TAboutForm form(mainWindow.get());
        bool wasModal = false;
        bool okHadFocus = false;
        // The callback only notes what it sees, and the checks follow after the dialog has closed.
        // A failed QVERIFY inside it would leave the callback alone, with the dialog still open.
        const vcl::TModalResult result = showModal(&form, [&](QWidget *modal) {
            wasModal = modal == &form && form.isVisible();
            okHadFocus = form.focusWidget() == form.btnOK;
            if (how == "click")
                QTest::mouseClick(form.btnOK, Qt::LeftButton, {}, inside(form.btnOK));
            else if (how == "enter")
                QTest::keyClick(form.focusWidget(), Qt::Key_Return);
            else if (how == "keypad")
                QTest::keyClick(form.focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
            else if (how == "space")
                QTest::keyClick(form.focusWidget(), Qt::Key_Space);
            else
                form.close();
        });
        QVERIFY(wasModal);
        QVERIFY(okHadFocus);
        // Each of the five ways gives mrCancel, the OK button included. Callers cannot tell from
        // the result how the dialog was closed.
        QCOMPARE(result, vcl::mrCancel);
        QCOMPARE(form.ModalResult(), vcl::mrCancel);
        QVERIFY(!form.isVisible());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void escapeLeavesItOpen()
    {
        TAboutForm form(mainWindow.get());
        bool settled = false, startedNothing = false, stillOpen = false;
        const vcl::TModalResult result = showModal(&form, [&](QWidget *modal) {
            // Without a modal dialog the flags stay false and the checks below fail. The time
            // limit in showModal() then ends the loop.
            if (!modal)
                return;
            // The timers are listed before the keys are sent, so a timer that Escape starts shows
            // up as a difference.
            const QList<int> timersBefore = testing::timersBelow(&form);
            // Escape goes to the focused button and then to the dialog itself, since either could
            // act on it.
            QTest::keyClick(modal->focusWidget(), Qt::Key_Escape);
            QTest::keyClick(modal, Qt::Key_Escape);
            // Escape has been handled: what it posted has been delivered, and it
            // set nothing to happen later (a button's animated click is a timer).
            settled = testing::deliverPendingEvents();
            startedNothing = testing::timersBelow(&form) == timersBefore;
            stillOpen = form.isVisible() && QApplication::activeModalWidget() == &form &&
                        form.ModalResult() == vcl::mrNone;
            // Closes the dialog the normal way, so the mrCancel below comes from this click and
            // not from Escape.
            QTest::mouseClick(form.btnOK, Qt::LeftButton, {}, inside(form.btnOK));
        });
        QVERIFY(settled);
        QVERIFY(startedNothing);
        QVERIFY(stillOpen);
        QCOMPARE(result, vcl::mrCancel);
    }

    void mainWindowTakesNoInputMeanwhile()
    {
        TAboutForm form(mainWindow.get());
        // Starts at -1, so a callback that never ran cannot pass for a count of 0.
        int clicksWhileOpen = -1;
        bool mainBlocked = false;
        showModal(&form, [&](QWidget *modal) {
            mainBlocked = modal == &form && QApplication::activeModalWidget() == &form;
            // The click goes through the window system layer, where modality is applied. An event
            // sent straight to the button would get past it.
            QTest::mouseClick(mainButton, Qt::LeftButton, {}, inside(mainButton));
            clicksWhileOpen = mainClicks;
            form.btnOK->click();
        });
        QVERIFY(mainBlocked);
        QCOMPARE(clicksWhileOpen, 0);
        // The same click reaches the main window once the dialog is gone.
        QTest::mouseClick(mainButton, Qt::LeftButton, {}, inside(mainButton));
        // Exactly 1 also shows that the blocked click was dropped and not held back for later.
        QCOMPARE(mainClicks, 1);
    }

    void eachLinkHasItsOwnCopyPopup_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("copied");
        QTest::newRow("mail") << 0 << QString(settings::AuthorMail);
        QTest::newRow("home page") << 1 << QString(settings::MakerHome);
    }
    void eachLinkHasItsOwnCopyPopup()
    {
        QFETCH(int, index);
        QFETCH(QString, copied);
        TAboutForm form(mainWindow.get());
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The stored "KVURLLabelN." reference left each label its own popup.
        QVERIFY(form.KVURLLabel1->PopupMenu() != form.KVURLLabel2->PopupMenu());
        // The data row's index picks the link by its place in links().
        auto *link = links(&form)[index];
        QVERIFY(link->PopupMenu());
        QCOMPARE(link->PopupMenu()->parent(), link);

        // Other text is put on the clipboard first, so a Copy that does nothing is noticed.
        QGuiApplication::clipboard()->setText("earlier");
        QCOMPARE(popupTexts(link, true), QStringList{"Copy"});
        // For the mail link this is the address without "mailto:", so the caption is copied and
        // not the target.
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
        QCOMPARE(link->Font()->Color(), vcl::clBlue);
        QCOMPARE(scope->service().callsTo("ShellExecuteA").size(), 0u);
    }

    void linksUnderlinedAlwaysAndPurpleWhilePressed_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("target");
        QTest::newRow("mail") << 0 << QStringLiteral("mailto:") + settings::AuthorMail;
        QTest::newRow("home page") << 1 << QString(settings::MakerHome);
    }
    void linksUnderlinedAlwaysAndPurpleWhilePressed()
    {
        QFETCH(int, index);
        QFETCH(QString, target);
        TAboutForm form(mainWindow.get());
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto *link = links(&form)[index];
        // The pointer starts near the top right corner, away from both links, which lie at y 130
        // and 146.
        QTest::mouseMove(&form, QPoint(290, 10));
        // The first point is over the link and the second 40 pixels past its lower right corner.
        // The underline must hold at both, as StaticUnderline is on.
        for (const QPoint p : {inside(link), link->rect().bottomRight() + QPoint(40, 40)}) {
            QTest::mouseMove(link, p);
            QVERIFY(link->Font()->Style().contains(vcl::fsUnderline));
            QVERIFY(link->font().underline());
        }
        QTest::mousePress(link, Qt::LeftButton, {}, inside(link));
        QCOMPARE(link->Font()->Color(), vcl::clPurple);
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0x80, 0, 0x80));
        QTest::mouseRelease(link, Qt::LeftButton, {}, inside(link));
        QCOMPARE(link->Font()->Color(), vcl::clBlue);
        const auto calls = scope->service().callsTo("ShellExecuteA");
        QCOMPARE(calls.size(), 1u);
        // Argument 2 is the file to open and argument 1 the verb. The remaining arguments are
        // checked in the label's own tests.
        QCOMPARE(qs(calls[0].args[2]), target);
        QCOMPARE(calls[0].args[1], "open");
        QVERIFY(link->font().underline());
    }

    void tabStaysOnOK_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("closeKey");
        // Qt reports Shift+Tab as a key of its own, Key_Backtab, which the test sends together
        // with the Shift modifier.
        QTest::newRow("Tab, then Enter") << int(Qt::Key_Tab) << int(Qt::Key_Return);
        QTest::newRow("Shift+Tab, then Space") << int(Qt::Key_Backtab) << int(Qt::Key_Space);
    }
    // Tab and Shift+Tab leave the focus on OK, so Enter and Space that follow
    // close the dialog and open no link.
    void tabStaysOnOK()
    {
        QFETCH(int, key);
        QFETCH(int, closeKey);
        TAboutForm form(mainWindow.get());
        QWidgetList focused;
        const vcl::TModalResult result = showModal(&form, [&](QWidget *) {
            // If the dialog never becomes active, this leaves the callback with focused still
            // empty. The time limit then closes the dialog and the comparison fails.
            QVERIFY(QTest::qWaitForWindowActive(&form));
            // One entry before the keys and one after each of the three presses, which makes the
            // four expected below.
            focused << form.focusWidget();
            for (int i = 0; i < 3; ++i) {
                QTest::keyClick(form.focusWidget(), Qt::Key(key),
                                key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
                focused << form.focusWidget();
            }
            // Sent to whatever has the focus by now. If the focus had moved to a link, this key
            // could open it, which the last check would show.
            QTest::keyClick(form.focusWidget(), Qt::Key(closeKey));
        });
        QCOMPARE(focused, (QWidgetList{form.btnOK, form.btnOK, form.btnOK, form.btnOK}));
        QCOMPARE(result, vcl::mrCancel);
        QCOMPARE(scope->service().callsTo("ShellExecuteA").size(), 0u);
    }

    // Assistive tools show a link's popup below it, with its one command.
    void assistiveToolsShowTheLinksPopup()
    {
        // No mouse is used in this test: the popup is opened through the accessibility interface
        // alone.
        TAboutForm form(mainWindow.get());
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (auto *link : links(&form)) {
            QStringList popup;
            QPoint popupAt;
            // Set before doAction(), which may not return until the menu has closed. The position
            // is read first, while the menu is still up.
            QTimer::singleShot(0, link, [&] {
                if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                    for (const QAction *a : menu->actions())
                        popup << a->text();
                    popupAt = menu->pos();
                    menu->close();
                }
            });
            // Qt's accessibility cache owns the interface, so it is not deleted here.
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(link);
            QVERIFY(a && a->actionInterface());
            QVERIFY(a->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::showMenuAction()));
            a->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
            QCOMPARE(popup, QStringList{"Copy"});
            // The point (0, height) is the first row under the link at its left edge, so the popup
            // does not cover the link's text.
            QCOMPARE(popupAt, link->mapToGlobal(QPoint(0, link->height())));
        }
        QCOMPARE(scope->service().callsTo("ShellExecuteA").size(), 0u);
    }

    // Assistive tools see two links, named by what they show, that they can open.
    void linksAreLinksToAssistiveTools()
    {
        TAboutForm form(mainWindow.get());
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // A dialog named by its caption, and a picture that says what it shows.
        QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(&form);
        QVERIFY(dialog);
        QCOMPARE(dialog->role(), QAccessible::Dialog);
        QCOMPARE(dialog->text(QAccessible::Name), QStringLiteral("About Brelvox"));
        QAccessibleInterface *picture = QAccessible::queryAccessibleInterface(form.imgIcon);
        QVERIFY(picture);
        QCOMPARE(picture->text(QAccessible::Name), QStringLiteral("Brelvox icon"));
        // In the same order as links(), since the loop uses one index for both.
        const QString targets[] = {QStringLiteral("mailto:") + settings::AuthorMail,
                                   settings::MakerHome};
        for (int i = 0; i < 2; ++i) {
            auto *link = links(&form)[i];
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(link);
            QVERIFY(a);
            QCOMPARE(a->role(), QAccessible::Link);
            QCOMPARE(a->text(QAccessible::Name), link->text());
            // Agrees with frame(), where OK is the only control that takes the focus.
            QVERIFY(!a->state().focusable);
            QAccessibleActionInterface *actions = a->actionInterface();
            QVERIFY(actions);
            QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
            actions->doAction(QAccessibleActionInterface::pressAction());
            const auto calls = scope->service().callsTo("ShellExecuteA");
            // The recorder keeps the calls of both rounds, so there is 1 after the first link and
            // 2 after the second, and the newest call is at index i.
            QCOMPARE(calls.size(), size_t(i + 1));
            QCOMPARE(qs(calls[i].args[2]), targets[i]);
        }
    }

    void linksReadOnTheirPalette_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("dark");
        QPalette light = QApplication::palette();
        light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
        light.setColor(QPalette::WindowText, Qt::black);
        QTest::newRow("light") << light << false;
        // Starts as a copy of the light palette, so the roles not set here stay the same in both.
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
        dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        // On the 353535 window this link colour reaches only about 3.5:1. A label that took it
        // over unchanged would therefore fail the contrast check.
        dark.setColor(QPalette::Link, QColor(0x42, 0x8b, 0xde));
        dark.setColor(QPalette::LinkVisited, QColor(0xa7, 0x70, 0xef));
        QTest::newRow("dark, with link colours") << dark << true;
        QPalette darkDefaults = dark;
        // Plain blue on the same dark window gives about 1.4:1, so this row needs a much larger
        // correction than the one before.
        darkDefaults.setColor(QPalette::Link, Qt::blue);
        darkDefaults.setColor(QPalette::LinkVisited, Qt::magenta);
        QTest::newRow("dark, link colours left as Qt's") << darkDefaults << true;
    }
    // Under a light palette the links keep the stored blue and purple; under a
    // dark one they read at 4.5:1 or better, pressed or not.
    void linksReadOnTheirPalette()
    {
        QFETCH(QPalette, palette);
        QFETCH(bool, dark);
        const QPalette before = QApplication::palette();
        // The palette belongs to the whole application. The guard puts it back even when a failed
        // check leaves the function early, so later tests are not affected.
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        QApplication::setPalette(palette);
        TAboutForm form(mainWindow.get());
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The contrast ratio used by the web accessibility guidelines: each channel is made
        // linear, weighted into a luminance, and the lighter is divided by the darker. Black on
        // white gives (1 + 0.05) / (0 + 0.05) = 21. The order of the two colours does not matter.
        const auto contrast = [](const QColor &a, const QColor &b) {
            const auto l = [](const QColor &c) {
                const auto f = [](double v) {
                    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
                };
                return 0.2126 * f(c.redF()) + 0.7152 * f(c.greenF()) + 0.0722 * f(c.blueF());
            };
            const double x = l(a), y = l(b);
            return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
        };
        for (auto *link : links(&form)) {
            const QColor background = form.ClientArea()->palette().color(QPalette::Window);
            // Makes sure that the dialog really has the palette's background, as the ratios below
            // are measured against it.
            QCOMPARE(background, palette.color(QPalette::Window));
            const QColor normal = link->palette().color(QPalette::WindowText);
            // The pressed colour can be read only while the button is held. The release then
            // happens outside the link, so no target is opened.
            QTest::mousePress(link, Qt::LeftButton, {}, inside(link));
            const QColor pressed = link->palette().color(QPalette::WindowText);
            QTest::mouseRelease(link, Qt::LeftButton, {},
                                link->rect().bottomRight() + QPoint(40, 40));
            QCOMPARE(link->palette().color(QPalette::WindowText), normal);
            // The font description keeps the stored blue under a dark palette too. Only the colour
            // used for drawing is adapted.
            QCOMPARE(link->Font()->Color(), vcl::clBlue);
            if (!dark) {
                QCOMPARE(normal, QColor(0, 0, 255));
                QCOMPARE(pressed, QColor(0x80, 0, 0x80));
                continue;
            }
            QVERIFY2(contrast(normal, background) >= 4.5,
                     qPrintable(QStringLiteral("%1 on %2: %3")
                                    .arg(normal.name(), background.name())
                                    .arg(contrast(normal, background))));
            QVERIFY2(contrast(pressed, background) >= 4.5,
                     qPrintable(QStringLiteral("%1 on %2").arg(pressed.name(), background.name())));
            // Pressing must remain visible, so the two adapted colours may not end up the same.
            QVERIFY(normal != pressed);
        }
    }

    void everyShowingIsAFreshDialog()
    {
        // The second round shows that nothing of the first dialog is left in the main window and
        // that no result is carried over.
        for (int showing = 0; showing < 2; ++showing) {
            QPointer<TAboutForm> form = new TAboutForm(mainWindow.get());
            QCOMPARE(mainWindow->findChildren<TAboutForm *>(), QList<TAboutForm *>{form.data()});
            QCOMPARE(form->ModalResult(), vcl::mrNone);
            // Followed through a QPointer to show that the link's popup is destroyed together with
            // the dialog.
            QPointer<vcl::TPopupMenu> popup = form->KVURLLabel1->PopupMenu();
            const vcl::TModalResult result =
                showModal(form, [&](QWidget *) { form->btnOK->click(); });
            QCOMPARE(result, vcl::mrCancel);
            // Closing only hides the dialog, so whoever created it has to delete it. Otherwise it
            // would live on as a child of the main window.
            delete form.data();
            QVERIFY(form.isNull());
            QVERIFY(popup.isNull());
            QVERIFY(mainWindow->findChildren<TAboutForm *>().isEmpty());
        }
    }
};

QTEST_MAIN(tst_AboutForm)
#include "tst_about_form.moc"
