// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/streaming/form_description.h"

#include <QtTest>

using namespace vcl;

// The text form of form descriptions: what the parser reads, what it refuses,
// and that the writer's text reads back the same.
class tst_FormDescription : public QObject
{
    Q_OBJECT

    static DfmObject parse(const std::string &text)
    {
        // A parse error ends the whole test program through qFatal, since QVERIFY returns without
        // a value and can't be used in a function that returns one. Tests that expect an error
        // call parseFormDescription themselves.
        auto r = parseFormDescription(text);
        if (auto *e = std::get_if<DfmError>(&r))
            qFatal("line %d: %s", e->line, e->message.c_str());
        return std::get<DfmObject>(r);
    }
    static DfmValue valueOf(const std::string &value)
    {
        return parse("object F: TF\n  P = " + value + "\nend\n").properties.at(0).value;
    }

private Q_SLOTS:
    // Properties and children go into separate lists, each in the order of the text, and an object
    // nested in a child belongs to that child alone.
    void objectsAndOrder()
    {
        const DfmObject o = parse("object MainForm: TMainForm\n"
                                  "  Left = 1\n  Caption = 'x'\n"
                                  "  object A: TButton\n    Top = 2\n  end\n"
                                  "  object B: TMenuItem\n    object C: TMenuItem\n    end\n  end\n"
                                  "end\n");
        QCOMPARE(o.name, "MainForm");
        QCOMPARE(o.className, "TMainForm");
        QCOMPARE(o.properties.size(), 2u);
        QCOMPARE(o.properties[0].name, "Left");
        QCOMPARE(o.properties[1].name, "Caption");
        QCOMPARE(o.children.size(), 2u);
        QCOMPARE(o.children[0].name, "A");
        QCOMPARE(o.children[1].children.at(0).name, "C");
        QCOMPARE(o.children[0].line, 4);
    }

    void strings_data()
    {
        QTest::addColumn<QByteArray>("literal");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain") << QByteArray("'Brelvox in Action...'")
                               << QByteArray("Brelvox in Action...");
        QTest::newRow("doubled quote") << QByteArray("'it''s'") << QByteArray("it's");
        QTest::newRow("empty") << QByteArray("''") << QByteArray("");
        // Quoted parts and character codes that touch form one string, here four bytes: a, 13, 10,
        // b.
        QTest::newRow("char codes") << QByteArray("'a'#13#10'b'") << QByteArray("a\r\nb");
        QTest::newRow("backslashes") << QByteArray("'A:\\*.*'") << QByteArray("A:\\*.*");
        QTest::newRow("plus across lines")
            << QByteArray("'one ' +\n    'two'") << QByteArray("one two");
        // A code above 127 gives the single byte E9, not the two bytes UTF-8 would use for that
        // character.
        QTest::newRow("high byte") << QByteArray("#233") << QByteArray("\xe9");
    }
    void strings()
    {
        QFETCH(QByteArray, literal);
        QFETCH(QByteArray, bytes);
        const DfmValue v = valueOf(literal.toStdString());
        QCOMPARE(v.kind, DfmValue::String);
        // Compared as bytes, so that no text decoding can hide a difference.
        QCOMPARE(QByteArray::fromStdString(v.text), bytes);
    }

    void otherValues()
    {
        QCOMPARE(valueOf("-11").integer, -11);
        QCOMPARE(valueOf("$FF").integer, 255);
        QCOMPARE(valueOf("1.5").real, 1.5);
        QCOMPARE(valueOf("clBlue").text, "clBlue");
        // The dot at the end stays part of the identifier. The form reader's tests rely on such a
        // name for a reference that it drops.
        QCOMPARE(valueOf("KVURLLabel1.").text, "KVURLLabel1.");
        QCOMPARE(valueOf("[]").names.size(), 0u);
        QCOMPARE(valueOf("[biSystemMenu, biMinimize]").names,
                 (std::vector<std::string>{"biSystemMenu", "biMinimize"}));
        // List items are separated by white space alone, where the members of a set take commas.
        const DfmValue list = valueOf("(\n 'A:\\*.*'\n 'B:\\*.*')");
        QCOMPARE(list.items.size(), 2u);
        QCOMPARE(list.items[1].text, "B:\\*.*");
        const DfmValue coll = valueOf("<\n item\n Text = 'x'\n Width = 50\n end>");
        QCOMPARE(coll.elements.size(), 1u);
        // Each element is the property list of one item, so [0][1] is the second property of the
        // first item, Width.
        QCOMPARE(coll.elements[0][1].value.integer, 50);
        // The length is given because the first byte is zero and would otherwise end the string at
        // once.
        QCOMPARE(valueOf("{00FF10}").binary, std::string("\x00\xff\x10", 3));
    }

    // Each row gives a malformed text and the line, counted from 1, that the error must name.
    void errors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::newRow("no object") << QByteArray("thing F: TF\nend\n") << 1;
        QTest::newRow("no end") << QByteArray("object F: TF\n  P = 1\n") << 3;
        QTest::newRow("unterminated string") << QByteArray("object F: TF\n  P = 'abc\nend\n") << 2;
        QTest::newRow("no value") << QByteArray("object F: TF\n  P = ]\nend\n") << 2;
        QTest::newRow("bad set") << QByteArray("object F: TF\n  P = [a,]\nend\n") << 2;
        // Three hex digits leave half a byte over.
        QTest::newRow("odd binary") << QByteArray("object F: TF\n  P = {ABC}\nend\n") << 2;
        QTest::newRow("bad char code") << QByteArray("object F: TF\n  P = #99999\nend\n") << 2;
        QTest::newRow("trailing text") << QByteArray("object F: TF\nend\nobject G: TG\nend\n") << 3;
        QTest::newRow("missing class") << QByteArray("object F: 42\nend\n") << 1;
    }
    void errors()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        const auto r = parseFormDescription(text.toStdString());
        QVERIFY(std::holds_alternative<DfmError>(r));
        QCOMPARE(std::get<DfmError>(r).line, line);
        QVERIFY(!std::get<DfmError>(r).message.empty());
    }

    // Nothing in either text is closed, so an error is due in any case. The point is that 100000
    // levels of objects or lists must end in that error instead of exhausting the stack.
    void deepNestingIsRefusedNotOverflowed()
    {
        std::string text;
        for (int i = 0; i < 100000; ++i)
            text += "object A: TA\n";
        QVERIFY(std::holds_alternative<DfmError>(parseFormDescription(text)));
        std::string lists = "object F: TF\n P = " + std::string(100000, '(');
        QVERIFY(std::holds_alternative<DfmError>(parseFormDescription(lists)));
    }

    void writerRoundTrip()
    {
        // Written in exactly the writer's layout, including indentation and line breaks, because
        // the first comparison is of the text itself. A change to that layout must be made here as
        // well.
        const std::string text =
            "object foMain: TKVSHFileOperation\n"
            "  Author = 'it''s #1'#13#10'x'\n"
            "  Operation = opDelete\n"
            "  SourceFiles.Strings = (\n    'A:\\*.*'\n    'B:\\*.*')\n"
            "  Options = [foNoConfirmation, foSilent]\n"
            "  Panels = <\n    item\n      Text = 'x'\n      Width = 50\n    end>\n"
            "  Handle = -7\n"
            "  Data = {00FF}\n"
            "  object Child: TMenuItem\n    Caption = ''\n  end\n"
            "end\n";
        const DfmObject o = parse(text);
        const std::string written = writeFormDescription(o);
        QCOMPARE(QString::fromStdString(written), QString::fromStdString(text));
        // Parsing the output and writing it again must change nothing.
        QCOMPARE(writeFormDescription(parse(written)), written);
    }

    // Found by fuzz/fuzz_form_description: a float the writer wrote read back
    // as an Integer ("0." written as "0"), or not at all (an exponent, or a
    // whole part beyond the Integer range).
    void floatsRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("literal");
        QTest::addColumn<double>("real");
        QTest::newRow("bare point") << QByteArray("0.") << 0.0;
        QTest::newRow("whole") << QByteArray("-2.0") << -2.0;
        QTest::newRow("small") << QByteArray("0.000001") << 0.000001;
        // Doubles of this size are 2 apart, so the value becomes 12345678901234568 and has no
        // fraction left. It must still be written so that it reads back as a Float.
        QTest::newRow("many digits") << QByteArray("12345678901234567.5") << 12345678901234567.5;
        // The nearest double is 9223372036854775808, one more than the largest 64-bit signed
        // integer.
        QTest::newRow("beyond Integer")
            << QByteArray("9223372036854775807.0") << 9223372036854775807.0;
        QTest::newRow("tenth") << QByteArray("0.1") << 0.1;
    }
    void floatsRoundTrip()
    {
        QFETCH(QByteArray, literal);
        QFETCH(double, real);
        const DfmObject o = parse("object F: TF\n  P = " + literal.toStdString() + "\nend\n");
        // The kind is checked as well as the number, since an Integer 0 in place of "0." is the
        // very mistake to catch.
        QCOMPARE(o.properties.at(0).value.kind, DfmValue::Float);
        QCOMPARE(o.properties.at(0).value.real, real);
        const DfmValue reread = parse(writeFormDescription(o)).properties.at(0).value;
        QCOMPARE(reread.kind, DfmValue::Float);
        // QCOMPARE allows doubles a relative difference of about one part in 10^12, so this
        // doesn't demand equality to the last bit.
        QCOMPARE(reread.real, real);
    }

    void floatsOutOfRangeAreRefused_data()
    {
        QTest::addColumn<QByteArray>("literal");
        // 400 nines exceed the largest double, about 1.8e308.
        QTest::newRow("infinite") << QByteArray(std::string(400, '9').append(".0").c_str());
        QTest::newRow("hex beyond Integer") << QByteArray("$FFFFFFFFFFFFFFFFFF.5");
        // One above the largest 64-bit signed integer. Without a point it is refused and not
        // turned into a Float.
        QTest::newRow("integer beyond range") << QByteArray("9223372036854775808");
    }
    void floatsOutOfRangeAreRefused()
    {
        QFETCH(QByteArray, literal);
        const auto r =
            parseFormDescription("object F: TF\n  P = " + literal.toStdString() + "\nend\n");
        QVERIFY(std::holds_alternative<DfmError>(r));
        QCOMPARE(std::get<DfmError>(r).line, 2);
    }
};

// The parser and writer work on plain strings, so no application object is needed.
QTEST_APPLESS_MAIN(tst_FormDescription)
#include "tst_form_description.moc"
