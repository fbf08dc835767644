// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/KVURLLabel.h"

#include "build_settings.h"
#include "platform/shell/service.h"
#include "vcl/clipboard.h"
#include "vcl/screen.h"
#include "vcl/streaming/form_description.h"
#include "vcl/streaming/form_reader.h"

#include "../support/recording_service.h"
#include "../support/test_text.h"

// Mouse input through the window, as the desktop delivers it: double clicks,
// context menus, enter and leave come from Qt itself.
#define QTEST_QPA_MOUSE_HANDLING

#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QtTest>

using KVURLLabel::TKVURLLabel;
using testing::RecordingScope;
using testing::RecordingService;

namespace {

using Calls = std::vector<std::vector<std::string>>;

// Gives the arguments a click should pass to ShellExecuteA, in call order: window, verb, file,
// parameters, directory and show command. The recorder holds the window as a number, so
// "(desktop)" matches only after shellCalls() has swapped it in.
std::vector<std::string> shellArgs(const std::string &file)
{
    return {"(desktop)", "open", file, "(null)", "(null)", "1"};
}

// Both sides of a comparison go through one pixel format, so that a difference in storage does not
// make equal bitmaps look unequal.
QImage imageOf(const QBitmap &bitmap)
{
    return bitmap.toImage().convertToFormat(QImage::Format_Mono);
}

// Compares by content: shape, hot spot, and the pixels of bitmap and mask. Two cursors built from
// separate handles of the same resource therefore count as equal.
bool sameCursor(const QCursor &a, const QCursor &b)
{
    return a.shape() == b.shape() && a.hotSpot() == b.hotSpot() &&
           imageOf(a.bitmap()) == imageOf(b.bitmap()) && imageOf(a.mask()) == imageOf(b.mask());
}

} // namespace

// The hyperlink label in a shown window, against the recording service.
class tst_KVURLLabel : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordingScope> scope;
    // Declared after scope, so it is also destroyed before it. The labels in the window go while
    // the recording service is still in place.
    std::unique_ptr<QWidget> window;

    // Goes through scope, so it may be called only between init() and cleanup().
    RecordingService &service() { return scope->service(); }

    // The window owns the label, so a test need not delete it. Each one is placed at (10, 10), so
    // a second label lies over the first. The explicit show() is needed because a child added to a
    // window already on screen stays hidden.
    TKVURLLabel *newLabel()
    {
        auto *label = new TKVURLLabel(window.get());
        label->move(10, 10);
        label->show();
        return label;
    }

    // The ShellExecuteA calls, with the desktop handle shown as "(desktop)".
    Calls shellCalls()
    {
        Calls out;
        // Each call is taken as a copy, so the swap below leaves the recorder's own list as it
        // was.
        for (auto call : service().callsTo("ShellExecuteA")) {
            // A call made with some other window keeps its number and so fails to match
            // shellArgs().
            if (call.args[0] == std::to_string(service().desktop))
                call.args[0] = "(desktop)";
            out.push_back(call.args);
        }
        return out;
    }

    // In the widget's own coordinates, which is what the QTest mouse functions expect.
    static QPoint inside(const QWidget *w) { return w->rect().center(); }

    // Opens the label's popup with a right click; inspect runs while it is up,
    // then it closes unless inspect triggered an item.
    static void withPopup(QWidget *label, const std::function<void(QMenu *)> &inspect)
    {
        // The timer is set before the click because the click may not return until the popup has
        // closed. It then fires from the event loop that runs meanwhile. With the label as
        // context, it is dropped if the label dies first.
        QTimer::singleShot(0, label, [inspect] {
            // With no popup up, or one that is not a QMenu, menu is null. It is still passed on,
            // so inspect has to check it.
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            inspect(menu);
            if (menu && menu->isVisible())
                menu->close();
        });
        QTest::mouseClick(label, Qt::RightButton, {}, inside(label));
    }

    static QStringList texts(const QMenu *menu)
    {
        QStringList out;
        for (const QAction *a : menu->actions())
            out << a->text();
        return out;
    }

private Q_SLOTS:
    // Runs before each test function and each data row. The recorder has to be in place before a
    // label is built, since the label's constructor already calls LoadCursorA. The window must be
    // exposed because the mouse input is sent through it.
    void init()
    {
        scope = std::make_unique<RecordingScope>();
        window = std::make_unique<QWidget>();
        window->resize(400, 120);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup()
    {
        // The window goes first, and its labels with it, while the recorder can still take their
        // calls.
        window.reset();
        scope.reset();
    }

    void newLabel_()
    {
        TKVURLLabel *label = newLabel();
        // Caption() is the component's property and text() is what Qt shows. They are checked
        // apart, as are the font description and the palette below, because either could change
        // without the other.
        QCOMPARE(qs(label->Caption()), settings::URLLabelTarget);
        QCOMPARE(label->text(), settings::URLLabelTarget);
        QCOMPARE(qs(label->URLTarget()), settings::URLLabelTarget);
        QCOMPARE(label->Font()->Color(), vcl::clBlue);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QVERIFY(label->Font()->Style() == vcl::TFontStyles{vcl::fsUnderline});
        QVERIFY(label->font().underline());
        QCOMPARE(label->ClickedColor(), vcl::clPurple);
        QVERIFY(label->StaticUnderline());
        QVERIFY(label->Transparent());
        QVERIFY(label->AutoSize());
        QCOMPARE(label->width(), label->sizeHint().width());
        QVERIFY(!label->ParentFont());

        // The hand cursor, registered under 5 from the program's resources.
        QCOMPARE(service().callsTo("LoadCursorA").size(), 1u);
        // The cursor is asked for by name from the program's own module, not from the system's
        // set.
        QCOMPARE(service().callsTo("LoadCursorA")[0].args,
                 (std::vector<std::string>{std::to_string(platform::HInstance), "TANGAN"}));
        // Cursor() is the number of an entry in Screen's table, while cursor() is the Qt cursor
        // that the entry resolves to.
        QCOMPARE(label->Cursor(), 5);
        QVERIFY(vcl::Screen->HasCursor(5));
        QCOMPARE(label->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(label->cursor().hotSpot(), QPoint(5, 0));
        QVERIFY(sameCursor(label->cursor(), vcl::Screen->Cursors(5)));

        // Its own popup, owned by it, holding its one item.
        vcl::TPopupMenu *popup = label->PopupMenu();
        QVERIFY(popup);
        // The parent chain runs from label to popup to item, so deleting the label takes all
        // three. theLabelFreesItsPopup() relies on it.
        QCOMPARE(popup->parent(), label);
        QCOMPARE(popup->Items()->Count(), 1);
        QCOMPARE(qs(popup->Items()->Items(0)->Caption()), "Copy");
        QCOMPARE(popup->Items()->Items(0)->parent(), popup);

        // Building and showing the label must open nothing, so the one call found below belongs to
        // the click.
        QCOMPARE(service().callsTo("ShellExecuteA").size(), 0u);
        QTest::mouseClick(label, Qt::LeftButton, {}, inside(label));
        QCOMPARE(shellCalls(), (Calls{shellArgs(settings::URLLabelTarget)}));
        // The desktop window is asked for just before the shell call.
        const auto names = service().callNames();
        // Three calls in the label's whole life: LoadCursorA from the constructor, then the two
        // from the click. The exact count also rules out any further call to the service.
        QCOMPARE(names.size(), 3u);
        QCOMPARE(names[1], "GetDesktopWindow");
        QCOMPARE(names[2], "ShellExecuteA");
    }

    void clickedColourFromPressToRelease_data()
    {
        QTest::addColumn<vcl::TColor>("color");
        QTest::addColumn<vcl::TColor>("clickedColor");
        QTest::newRow("as built") << vcl::clBlue << vcl::clPurple;
        QTest::newRow("other clicked colour") << vcl::clBlue << vcl::clRed;
        // With a font colour other than the default, a release that put back a fixed blue would
        // fail this row.
        QTest::newRow("other colour") << vcl::clGreen << vcl::clPurple;
    }
    void clickedColourFromPressToRelease()
    {
        QFETCH(vcl::TColor, color);
        QFETCH(vcl::TColor, clickedColor);
        TKVURLLabel *label = newLabel();
        label->Font()->SetColor(color);
        label->SetClickedColor(clickedColor);
        label->SetURLTarget("https://example.test/");
        QStringList log;
        // Logs whether the sender is the label itself. It shares one log with the shell hook
        // below, so the log also gives the order of the two.
        label->SetOnClick([&](vcl::TObject *sender) {
            log << QStringLiteral("OnClick %1").arg(sender == label);
        });
        // The recorder runs this hook during the ShellExecuteA call, which is the only moment that
        // shows the colour at opening time. The colour is written in hex, six wide and padded with
        // spaces, so 0xff becomes four spaces and "ff".
        service().duringShellExecute = [&] {
            log << QStringLiteral("open while %1").arg(label->Font()->Color(), 6, 16);
        };

        // Press and release are sent apart so the state between them can be checked. The log must
        // still be empty then, as OnClick waits for the release.
        QTest::mousePress(label, Qt::LeftButton, {}, inside(label));
        QCOMPARE(label->Font()->Color(), clickedColor);
        QCOMPARE(label->palette().color(QPalette::WindowText), vcl::toQColor(clickedColor));
        QVERIFY(log.isEmpty());
        QTest::mouseRelease(label, Qt::LeftButton, {}, inside(label));
        // OnClick first, then the target opens with the clicked colour still on.
        QCOMPARE(log, (QStringList{"OnClick 1",
                                   QStringLiteral("open while %1").arg(clickedColor, 6, 16)}));
        QCOMPARE(shellCalls(), (Calls{shellArgs("https://example.test/")}));
        QCOMPARE(label->Font()->Color(), color);
        QCOMPARE(label->palette().color(QPalette::WindowText), vcl::toQColor(color));
    }

    void releaseOutsideOpensNothing()
    {
        TKVURLLabel *label = newLabel();
        bool clicked = false;
        label->SetOnClick([&](vcl::TObject *) { clicked = true; });
        QTest::mousePress(label, Qt::LeftButton, {}, inside(label));
        QCOMPARE(label->Font()->Color(), vcl::clPurple);
        // The point is 20 pixels past the label's right and bottom edges. Qt keeps sending the
        // mouse to the widget that was pressed, so the label still gets this release.
        const QPoint outside(label->width() + 20, label->height() + 20);
        QTest::mouseMove(label, outside);
        QTest::mouseRelease(label, Qt::LeftButton, {}, outside);
        QVERIFY(!clicked);
        QCOMPARE(service().callsTo("ShellExecuteA").size(), 0u);
        // The colour comes back even though there was no click, so restoring it must not depend on
        // OnClick or on opening the target.
        QCOMPARE(label->Font()->Color(), vcl::clBlue);
    }

    void doubleClickOpensOnce()
    {
        TKVURLLabel *label = newLabel();
        int clicks = 0;
        label->SetOnClick([&](vcl::TObject *) { ++clicks; });
        QTest::mouseDClick(label, Qt::LeftButton, {}, inside(label));
        // A double click holds two presses and two releases, yet OnClick and the shell call each
        // come once.
        QCOMPARE(clicks, 1);
        QCOMPARE(shellCalls(), (Calls{shellArgs(settings::URLLabelTarget)}));
        // The second press saved the colour afresh, not the clicked one.
        QCOMPARE(label->Font()->Color(), vcl::clBlue);
        // One more press and release shows that the saved colour is still right. Had purple been
        // saved as the normal colour, the label would stay purple after this release.
        QTest::mousePress(label, Qt::LeftButton, {}, inside(label));
        QCOMPARE(label->Font()->Color(), vcl::clPurple);
        QTest::mouseRelease(label, Qt::LeftButton, {}, inside(label));
        QCOMPARE(label->Font()->Color(), vcl::clBlue);
    }

    void rightClickOpensThePopupOnly()
    {
        TKVURLLabel *label = newLabel();
        QStringList items;
        // Starts as a value other than clBlue, so the comparison below fails if the popup callback
        // never ran. The empty items list works the same way.
        vcl::TColor colorDuringPopup = 0;
        withPopup(label, [&](QMenu *menu) {
            if (menu)
                items = texts(menu);
            colorDuringPopup = label->Font()->Color();
        });
        QCOMPARE(items, QStringList{"Copy"});
        QCOMPARE(colorDuringPopup, vcl::clBlue);
        QCOMPARE(label->Font()->Color(), vcl::clBlue);
        QCOMPARE(service().callsTo("ShellExecuteA").size(), 0u);
    }

    void whatAClickOpens_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("opens");
        // The rows pin down what counts as blank: a target whose bytes all lie at or below the
        // space, 0x20, opens nothing. One byte outside that range is enough to open it.
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("spaces") << QByteArray("   ") << false;
        QTest::newRow("tab and line ends") << QByteArray("\t\r\n") << false;
        QTest::newRow("control characters") << QByteArray("\x01\x1f\x02") << false;
        // The length is given because a plain C string would end at the NUL and leave only the
        // first space.
        QTest::newRow("NUL and space") << QByteArray(" \0 ", 3) << false;
        QTest::newRow("DEL is no blank") << QByteArray("\x7f") << true;
        // Where char is signed, 0xa0 reads as -96, which is less than a space. This row fails if
        // bytes are compared without making them unsigned.
        QTest::newRow("high byte is no blank") << QByteArray("\xa0") << true;
        // Blanks matter only for deciding whether to open. The target itself is handed over
        // untrimmed.
        QTest::newRow("blanks around go as they are")
            << QByteArray("  https://example.test/ \t") << true;
        QTest::newRow("mail") << QByteArray("mailto:someone@example.test") << true;
    }
    void whatAClickOpens()
    {
        QFETCH(QByteArray, target);
        QFETCH(bool, opens);
        TKVURLLabel *label = newLabel();
        label->SetURLTarget(target.toStdString());
        bool clicked = false;
        label->SetOnClick([&](vcl::TObject *) { clicked = true; });
        QTest::mouseClick(label, Qt::LeftButton, {}, inside(label));
        QVERIFY(clicked);
        // For a blank target even GetDesktopWindow must not be called, so the whole list of calls
        // is compared. OnClick has run in both cases.
        if (opens)
            QCOMPARE(shellCalls(), (Calls{shellArgs(target.toStdString())}));
        else
            QCOMPARE(service().callNames(),
                     std::vector<std::string>{"LoadCursorA"}); // the constructor's
        QCOMPARE(label->Font()->Color(), vcl::clBlue);
    }

    void hoverUnderline_data()
    {
        QTest::addColumn<bool>("staticUnderline");
        QTest::addColumn<bool>("underlinedOutside");
        QTest::addColumn<bool>("underlinedInside");
        QTest::newRow("static") << true << true << true;
        QTest::newRow("hover only") << false << false << true;
    }
    void hoverUnderline()
    {
        QFETCH(bool, staticUnderline);
        QFETCH(bool, underlinedOutside);
        QFETCH(bool, underlinedInside);
        TKVURLLabel *label = newLabel();
        // Parks the pointer away from the label, so that moving onto it later is a real enter.
        QTest::mouseMove(window.get(), QPoint(300, 100));
        label->setProperty("StaticUnderline", staticUnderline);
        QCOMPARE(label->StaticUnderline(), staticUnderline);
        // The font description and the font on the screen agree at every step.
        auto underlined = [label] { return label->Font()->Style().contains(vcl::fsUnderline); };
        QCOMPARE(underlined(), underlinedOutside);
        QCOMPARE(label->font().underline(), underlinedOutside);
        // The second round shows that leaving has put the label back into a state from which
        // hovering works again.
        for (int round = 0; round < 2; ++round) {
            QTest::mouseMove(label, inside(label));
            // Enter and leave arrive through the event loop, so the style is polled for up to 30
            // seconds. The Qt font is then checked without waiting, as it has to change in the
            // same step.
            QTRY_COMPARE_WITH_TIMEOUT(underlined(), underlinedInside, 30000);
            QCOMPARE(label->font().underline(), underlinedInside);
            QTest::mouseMove(window.get(), QPoint(300, 100));
            QTRY_COMPARE_WITH_TIMEOUT(underlined(), underlinedOutside, 30000);
            QCOMPARE(label->font().underline(), underlinedOutside);
        }
        QCOMPARE(label->Font()->Color(), vcl::clBlue);
    }

    void settingStaticUnderline_data()
    {
        QTest::addColumn<bool>("from");
        QTest::addColumn<vcl::TFontStyles>("styleBetween");
        QTest::addColumn<bool>("to");
        QTest::addColumn<vcl::TFontStyles>("styleAfter");
        using S = vcl::TFontStyles;
        // The rule behind the rows is that only a change of value touches the font. Writing the
        // value it already has leaves a style set by hand alone; a real change adds or removes the
        // underline and keeps bold or italic.
        QTest::newRow("True again keeps a style without underline")
            << true << S{vcl::fsBold} << true << S{vcl::fsBold};
        QTest::newRow("False again keeps a style with underline")
            << false << S{vcl::fsUnderline, vcl::fsItalic} << false
            << S{vcl::fsUnderline, vcl::fsItalic};
        QTest::newRow("True to False removes the underline")
            << true << S{vcl::fsUnderline, vcl::fsBold} << false << S{vcl::fsBold};
        QTest::newRow("False to True adds it")
            << false << S{vcl::fsItalic} << true << S{vcl::fsUnderline, vcl::fsItalic};
    }
    void settingStaticUnderline()
    {
        QFETCH(bool, from);
        QFETCH(vcl::TFontStyles, styleBetween);
        QFETCH(bool, to);
        QFETCH(vcl::TFontStyles, styleAfter);
        TKVURLLabel *label = newLabel();
        // The starting value is written before the style, because writing it may itself change the
        // underline.
        label->setProperty("StaticUnderline", from);
        label->Font()->SetStyle(styleBetween);
        // setProperty() returns true only for a declared property. A misspelt name would create a
        // dynamic one and return false.
        QVERIFY(label->setProperty("StaticUnderline", to)); // the published writer
        QCOMPARE(label->StaticUnderline(), to);
        QCOMPARE(label->Font()->Style().bits(), styleAfter.bits());
        QCOMPARE(label->font().underline(), styleAfter.contains(vcl::fsUnderline));
    }

    void copyPutsTheCaptionAloneOnTheClipboard()
    {
        TKVURLLabel *label = newLabel();
        // Caption and target differ here, so the test can tell which of the two gets copied.
        label->SetCaption("someone@example.test");
        label->SetURLTarget("mailto:someone@example.test");
        auto *earlier = new QMimeData;
        earlier->setText("earlier");
        earlier->setHtml("<b>earlier</b>");
        earlier->setData("application/x-earlier", "x");
        // The clipboard takes ownership of the data object. It holds three formats, and the copy
        // has to remove the HTML and the custom one as well as replace the text.
        QGuiApplication::clipboard()->setMimeData(earlier);

        withPopup(label, [](QMenu *menu) {
            if (menu && menu->actions().size() == 1)
                menu->actions().first()->trigger();
        });
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->formats(), QStringList{"text/plain"});
        QCOMPARE(data->text(), "someone@example.test");
        QCOMPARE(qs(vcl::Clipboard()->AsText()), "someone@example.test");
        QCOMPARE(service().callsTo("ShellExecuteA").size(), 0u);
    }

    void clipboardClearEmptiesIt()
    {
        vcl::Clipboard()->SetAsText("text");
        QCOMPARE(QGuiApplication::clipboard()->text(), "text");
        vcl::Clipboard()->Clear();
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
        QVERIFY(vcl::Clipboard()->AsText().empty());
    }

    void everyLabelRegistersTheCursorAgain()
    {
        TKVURLLabel *first = newLabel();
        // Counted after the first label is built, so the one extra handle found below comes from
        // the second label alone.
        const std::size_t cursorsBefore = platform::handles().cursors.size();
        TKVURLLabel *second = newLabel();
        QCOMPARE(service().callsTo("LoadCursorA").size(), 2u);
        QCOMPARE(platform::handles().cursors.size(), cursorsBefore + 1); // a fresh handle in 5
        QVERIFY(sameCursor(first->cursor(), second->cursor()));
        QVERIFY(sameCursor(second->cursor(), vcl::Screen->Cursors(5)));
        QCOMPARE(second->cursor().hotSpot(), QPoint(5, 0));
    }

    void failedCursorLoadShowsTheDefault()
    {
        TKVURLLabel *earlier = newLabel();
        QCOMPARE(earlier->cursor().shape(), Qt::BitmapCursor);
        // A zero handle is how LoadCursorA reports failure. The label built next must empty entry
        // 5 instead of keeping the good cursor from the earlier label.
        service().cursorResult = 0;
        TKVURLLabel *label = newLabel();
        QVERIFY(!vcl::Screen->HasCursor(5));
        // The label keeps the number 5 although nothing is behind it, which lets it pick up the
        // cursor once the entry is filled again.
        QCOMPARE(label->Cursor(), 5);
        QCOMPARE(label->cursor().shape(), Qt::ArrowCursor);
        // Entry 5 is gone for every control that shows it, until a label refills it.
        QCOMPARE(earlier->cursor().shape(), Qt::ArrowCursor);
        service().cursorResult.reset();
        // Built only for its constructor, which registers the cursor again.
        newLabel();
        QCOMPARE(label->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(label->cursor().hotSpot(), QPoint(5, 0));
    }

    void authorReadsTheCredit()
    {
        TKVURLLabel *label = newLabel();
        QCOMPARE(qs(label->Author()), settings::URLLabelCredit);
        label->SetAuthor("someone else");
        QCOMPARE(qs(label->Author()), settings::URLLabelCredit);
        // The property accepts the write, as it must for a form description that stores it, but
        // the value has no effect on what is read back.
        QVERIFY(label->setProperty("Author", QVariant::fromValue(std::string("a third"))));
        QCOMPARE(qs(label->property("Author").value<std::string>()), settings::URLLabelCredit);
    }

    void theLabelFreesItsPopup()
    {
        TKVURLLabel *label = newLabel();
        // A QPointer turns null when its object is destroyed, so it can be checked after the
        // delete.
        QPointer<vcl::TPopupMenu> popup = label->PopupMenu();
        QPointer<vcl::TMenuItem> item = popup->Items()->Items(0);
        delete label;
        QVERIFY(popup.isNull());
        QVERIFY(item.isNull());
    }

    void fourPropertiesAreStoredAndReadBack()
    {
        TKVURLLabel *label = newLabel();
        label->setObjectName("KVURLLabel1");
        label->SetURLTarget("mailto:someone@example.test");
        label->SetClickedColor(vcl::clRed);
        label->setProperty("StaticUnderline", false);
        const vcl::DfmObject written = vcl::writeComponent(label);
        // The four come last, in their order, all of them stored.
        QVERIFY(written.properties.size() >= 4);
        // Properties that come earlier in the list are left out, so the names can be compared
        // exactly.
        const std::vector<vcl::DfmProperty> four(written.properties.end() - 4,
                                                 written.properties.end());
        QStringList names;
        for (const auto &p : four)
            names << qs(p.name);
        QCOMPARE(names, (QStringList{"URLTarget", "ClickedColor", "Author", "StaticUnderline"}));
        QCOMPARE(qs(four[0].value.text), "mailto:someone@example.test");
        QCOMPARE(four[1].value.integer, vcl::clRed);
        QCOMPARE(qs(four[2].value.text), settings::URLLabelCredit);
        QCOMPARE(qs(four[3].value.text), "False");

        vcl::DfmObject stored{"KVURLLabel2", "TKVURLLabel", four, {}, 0};
        // Index 2 is Author. A foreign text is put there to show that reading a stored form does
        // not replace the credit. The copy is changed, not the list it came from.
        stored.properties[2].value.text = "a stored credit";
        const auto text = vcl::writeFormDescription(stored);
        QVERIFY2(text.find("StaticUnderline = False") != std::string::npos, text.c_str());
        auto parsed = vcl::parseFormDescription(text);
        QVERIFY(std::holds_alternative<vcl::DfmObject>(parsed));
        // A new label starts with StaticUnderline on and its own default target and colour, so the
        // values below can only come from the description.
        TKVURLLabel *read = newLabel();
        const auto error = vcl::readComponent(read, std::get<vcl::DfmObject>(parsed));
        QVERIFY2(!error, error ? error->message.c_str() : "");
        QCOMPARE(qs(read->URLTarget()), "mailto:someone@example.test");
        QCOMPARE(read->ClickedColor(), vcl::clRed);
        QCOMPARE(qs(read->Author()), settings::URLLabelCredit);
        QVERIFY(!read->StaticUnderline());
        // Reading has to act on the font too, and not merely store the flag.
        QVERIFY(!read->Font()->Style().contains(vcl::fsUnderline));
    }
};

QTEST_MAIN(tst_KVURLLabel)
#include "tst_kvurllabel.moc"
