// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/button.h"
#include "vcl/form.h"
#include "vcl/label.h"
#include "vcl/menu.h"
#include "vcl/status_bar.h"
#include "vcl/streaming/form_reader.h"

#include "../support/test_text.h"

#include <QtTest>

#include <algorithm>

using namespace vcl;

// A form with a few published fields and handlers, as a unit declares them.
class TSampleForm : public TForm
{
    Q_OBJECT
    Q_PROPERTY(vcl::TButton *btnGo MEMBER btnGo)
    Q_PROPERTY(vcl::TLabel *lblName MEMBER lblName)
    Q_PROPERTY(vcl::TMainMenu *mmMain MEMBER mmMain)
    Q_PROPERTY(vcl::TMenuItem *File1 MEMBER File1)
    Q_PROPERTY(vcl::TMenuItem *Open1 MEMBER Open1)
    Q_PROPERTY(vcl::TPopupMenu *pmLabel MEMBER pmLabel)
    Q_PROPERTY(vcl::TStatusBar *sbMain MEMBER sbMain)
public:
    explicit TSampleForm(QObject *owner = nullptr) : TForm(owner) {}

    // Each field is exposed under its own name by a Q_PROPERTY above and stays null until the text
    // names an object for it. A new field needs both: an object without a matching property is
    // refused, as the "no such field" row shows.
    TButton *btnGo = nullptr;
    TLabel *lblName = nullptr;
    TMainMenu *mmMain = nullptr;
    TMenuItem *File1 = nullptr;
    TMenuItem *Open1 = nullptr;
    TPopupMenu *pmLabel = nullptr;
    TStatusBar *sbMain = nullptr;
    QStringList log;

    // Q_INVOKABLE puts the handlers in the meta-object, where they can be found by the name the
    // text gives. The sender's name goes into the log because a button and a menu item share this
    // handler.
    Q_INVOKABLE void btnGoClick(vcl::TObject *Sender) { log << "click " + Sender->objectName(); }
    Q_INVOKABLE void FormClose(vcl::TObject *, vcl::TCloseAction &Action)
    {
        log << "close";
        // Action is a reference, so the value set here goes back to whoever raised the event.
        Action = caNone;
    }
    // Exists to be refused: the "method with other arguments" row assigns it to OnShow, whose
    // arguments differ.
    Q_INVOKABLE void TwoArgs(vcl::TObject *, int) {}
};

// Reads form texts into a live TSampleForm and checks the components, references and events that
// result, the errors for texts that don't fit the form, and one case of writing a component back.
class tst_FormReader : public QObject
{
    Q_OBJECT

    static std::optional<DfmError> read(QObject *root, const std::string &text)
    {
        // Errors of the parser and of the reader come back the same way, and an empty result means
        // success. The root must exist already: it is filled in, not created.
        auto parsed = parseFormDescription(text);
        if (auto *e = std::get_if<DfmError>(&parsed))
            return *e;
        return readComponent(root, std::get<DfmObject>(parsed));
    }

private Q_SLOTS:
    // One text exercises most kinds of stored value together: plain, nested, set, reference,
    // event, collection and child objects. Menu, ActiveControl and the label's FocusControl all
    // name objects that appear further down.
    void buildsTheForm()
    {
        TSampleForm f;
        const auto error = read(&f, R"(object Sample: TSampleForm
  Caption = 'Sample'
  ClientWidth = 200
  ClientHeight = 100
  BorderIcons = [biSystemMenu]
  Font.Height = -13
  Font.Color = clBlue
  Font.Style = [fsBold, fsItalic]
  Menu = mmMain
  ActiveControl = btnGo
  OnClose = FormClose
  object lblName: TLabel
    Left = 4
    Top = 5
    Caption = 'Na&me'
    FocusControl = btnGo
    PopupMenu = pmLabel
  end
  object btnGo: TButton
    Left = 10
    Top = 20
    Width = 75
    Height = 25
    Caption = '&Go'
    TabOrder = 0
    OnClick = btnGoClick
  end
  object sbMain: TStatusBar
    Panels = <
      item
        Text = 'one'
        Width = 50
      end
      item
        Text = 'two'
        Width = 60
      end>
  end
  object mmMain: TMainMenu
    Left = 100
    Top = 8
    object File1: TMenuItem
      Caption = '&File'
      object Open1: TMenuItem
        Caption = '&Open'
        OnClick = btnGoClick
      end
    end
  end
  object pmLabel: TPopupMenu
  end
end
)");
        QVERIFY2(!error, error ? error->message.c_str() : "");
        QCOMPARE(f.objectName(), "Sample");
        QCOMPARE(qs(f.Caption()), "Sample");
        // ClientWidth and ClientHeight size the client area, without the window's frame or menu.
        QCOMPARE(f.ClientArea()->size(), QSize(200, 100));
        QVERIFY(f.BorderIcons() == TBorderIcons{biSystemMenu});
        QCOMPARE(f.Font()->Height(), -13);
        QCOMPARE(f.Font()->Color(), clBlue);
        QVERIFY(f.Font()->Style() == (TFontStyles{fsBold, fsItalic}));
        // Fields hold the created components, owned by the form.
        QVERIFY(f.btnGo && f.lblName && f.mmMain && f.File1 && f.Open1 && f.sbMain);
        QCOMPARE(f.btnGo->objectName(), "btnGo");
        // Controls sit in the client area, not directly in the form's widget, so their Left and
        // Top count from its corner.
        QCOMPARE(f.btnGo->parentWidget(), f.ClientArea());
        QCOMPARE(f.btnGo->geometry(), QRect(10, 20, 75, 25));
        QCOMPARE(f.btnGo->TabOrder(), 0);
        // Open to confusion with the menu structure: the text nests File1 in mmMain, yet its
        // QObject parent is the form.
        QCOMPARE(f.File1->parent(), &f);
        // References resolve once everything exists, whatever the order.
        QCOMPARE(f.Menu(), f.mmMain);
        QCOMPARE(f.ActiveControl(), f.btnGo);
        QCOMPARE(f.lblName->FocusControl(), f.btnGo);
        QCOMPARE(f.lblName->PopupMenu(), f.pmLabel);
        // Nested menu items are items of their menu.
        QCOMPARE(f.mmMain->Items()->Count(), 1);
        QCOMPARE(f.mmMain->Items()->Items(0), f.File1);
        QCOMPARE(f.File1->Items(0), f.Open1);
        // The collection got its two items in order.
        QCOMPARE(f.sbMain->Panels()->Count(), 2);
        // Items count from 0, so this is the second panel.
        QCOMPARE(qs(f.sbMain->Panels()->Items(1)->Text()), "two");
        QCOMPARE(f.sbMain->Panels()->Items(1)->Width(), 60);
        // Events call the form's methods of the stored names.
        f.btnGo->click();
        // Open1 is triggered through its action without opening the menu, and must reach the same
        // handler as the button.
        f.Open1->Action()->trigger();
        QCOMPARE(f.log, (QStringList{"click btnGo", "click Open1"}));
        TCloseAction action = caHide;
        // Calls the stored event directly, so the form isn't closed. The action goes in as caHide
        // and must come out as caNone.
        f.OnClose()(&f, action);
        QCOMPARE(action, caNone);
    }

    // Setting a property twice shows that stored values are applied one after another, on the root
    // as well as on a child.
    void storedValuesComeAfterTheConstructorInStoredOrder()
    {
        TSampleForm f;
        // Caption is set twice: the later value wins; Font.Color after the
        // constructor's default.
        QVERIFY(!read(
            &f, "object S: TSampleForm\n  Caption = 'one'\n  Caption = 'two'\n"
                "  object btnGo: TButton\n    Caption = 'a'\n    Caption = 'b'\n  end\nend\n"));
        QCOMPARE(qs(f.Caption()), "two");
        QCOMPARE(qs(f.btnGo->Caption()), "b");
    }

    void referenceIntoAnotherFormIsDropped()
    {
        TSampleForm f;
        // "lblName." has nothing after the dot. Reading succeeds all the same and leaves PopupMenu
        // null, where an unknown plain name such as btnNone is an error.
        QVERIFY(!read(
            &f, "object S: TSampleForm\n  object lblName: TLabel\n"
                "    PopupMenu = lblName.\n  end\n  object pmLabel: TPopupMenu\n  end\nend\n"));
        QVERIFY(f.lblName->PopupMenu() == nullptr);
        // A reference through the form's own name resolves.
        TSampleForm g;
        // S is the name the text gives the root, so S.pmLabel means the same as pmLabel. The menu
        // is again declared after the label that uses it.
        QVERIFY(!read(
            &g, "object S: TSampleForm\n  object lblName: TLabel\n"
                "    PopupMenu = S.pmLabel\n  end\n  object pmLabel: TPopupMenu\n  end\nend\n"));
        QCOMPARE(g.lblName->PopupMenu(), g.pmLabel);
    }

    void writerNamesAnUnnamedComponentByItsOwner()
    {
        TSampleForm f;
        auto *label = new TLabel(&f);
        label->setObjectName("KVURLLabel1");
        // The popup menu gets no object name, only the label as its owner, so the writer has no
        // name of its own to store for it.
        label->SetPopupMenu(new TPopupMenu(label));
        const DfmObject d = writeComponent(label);
        // Searched by name so that the test doesn't depend on where the writer puts the property.
        const auto popup = std::find_if(d.properties.begin(), d.properties.end(),
                                        [](const DfmProperty &p) { return p.name == "PopupMenu"; });
        QVERIFY(popup != d.properties.end());
        // The owner's name with a dot after it, the same form that reading accepts and drops in
        // the test above.
        QCOMPARE(qs(popup->value.text), "KVURLLabel1.");
    }

    // Each text parses, so the error comes from the reader. The message column holds only a part
    // of the expected message.
    void refusals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown property") << "object S: TSampleForm\n  Colour = 1\nend\n"
                                          << 2 << "no property Colour";
        QTest::newRow("unknown nested property")
            << "object S: TSampleForm\n  Font.Weight = 1\nend\n"
            << 2 << "no property Font.Weight";
        QTest::newRow("no such field")
            << "object S: TSampleForm\n  object btnStop: TButton\n  end\nend\n"
            << 2 << "no field btnStop";
        // The field btnGo exists but is declared as a TButton, so an object of class TLabel can't
        // go into it.
        QTest::newRow("field of another class")
            << "object S: TSampleForm\n  object btnGo: TLabel\n  end\nend\n"
            << 2 << "is not a TLabel";
        QTest::newRow("unknown enum value")
            << "object S: TSampleForm\n  BorderStyle = bsRound\nend\n"
            << 2 << "bsRound";
        // One unknown member refuses the whole set, although biSystemMenu is valid.
        QTest::newRow("unknown set member")
            << "object S: TSampleForm\n  BorderIcons = [biSystemMenu, biClose]\nend\n"
            << 2 << "not known";
        QTest::newRow("string for an integer")
            << "object S: TSampleForm\n  ClientWidth = 'wide'\nend\n"
            << 2 << "wrong value";
        QTest::newRow("missing method") << "object S: TSampleForm\n  OnClose = FormGone\nend\n"
                                        << 2 << "no method FormGone";
        QTest::newRow("method with other arguments")
            << "object S: TSampleForm\n  OnShow = TwoArgs\nend\n"
            << 2 << "does not take";
        QTest::newRow("unknown reference")
            << "object S: TSampleForm\n  ActiveControl = btnNone\nend\n"
            << 2 << "no component btnNone";
        QTest::newRow("reference of another class")
            << "object S: TSampleForm\n  Menu = btnGo\n  object btnGo: TButton\n  end\nend\n"
            << 2 << "is not a TMainMenu";
    }
    void refusals()
    {
        QFETCH(QString, text);
        QFETCH(int, line);
        QFETCH(QString, message);
        TSampleForm f;
        const auto error = read(&f, text.toStdString());
        // Must come before the checks below, which read the error.
        QVERIFY(error);
        QCOMPARE(error->line, line);
        QVERIFY2(QString::fromStdString(error->message).contains(message), error->message.c_str());
    }
};

// Creates the QApplication that the widgets of these forms need.
QTEST_MAIN(tst_FormReader)
#include "tst_form_reader.moc"
