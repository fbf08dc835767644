// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runs/wildcard.h"

#include <QTest>

#include <string>

// Qt Test runs each slot once per row of its _data partner, and all the tables feed
// platform::matchesWildcard() or platform::hasWildcard(). Patterns and names are held as
// QByteArray, not QString, so that a row can carry bytes that are not valid text.
class TestWildcard : public QObject
{
    Q_OBJECT

private slots:
    void matches_data();
    void matches();
    void hasWildcard_data();
    void hasWildcard();
    void manyStarsStayCheap();
};

void TestWildcard::matches_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("expected");

    // This pattern takes every name, with or without a dot, so README must match although nothing
    // in it fits the '.'.
    QTest::newRow("*.* dotted") << QByteArray("*.*") << QByteArray("a.txt") << true;
    QTest::newRow("*.* dotless") << QByteArray("*.*") << QByteArray("README") << true;
    QTest::newRow("*.* dotfile") << QByteArray("*.*") << QByteArray(".hidden") << true;
    QTest::newRow("*.* two dots") << QByteArray("*.*") << QByteArray("a.tar.gz") << true;
    QTest::newRow("* dotfile") << QByteArray("*") << QByteArray(".profile") << true;
    QTest::newRow("* one byte") << QByteArray("*") << QByteArray("x") << true;
    QTest::newRow("*.TXT lower") << QByteArray("*.TXT") << QByteArray("notes.txt") << true;
    QTest::newRow("*.TXT mixed") << QByteArray("*.TXT") << QByteArray("Notes.TxT") << true;
    // The pattern has to cover the whole name: ".txt" is found inside, but ".bak" is left over.
    QTest::newRow("*.TXT other ext") << QByteArray("*.TXT") << QByteArray("notes.txt.bak") << false;
    QTest::newRow("*.TXT dotless") << QByteArray("*.TXT") << QByteArray("txt") << false;
    QTest::newRow("? one") << QByteArray("?") << QByteArray("a") << true;
    QTest::newRow("? none") << QByteArray("?") << QByteArray("") << false;
    QTest::newRow("? two") << QByteArray("?") << QByteArray("ab") << false;
    QTest::newRow("a?c") << QByteArray("a?c") << QByteArray("abc") << true;
    QTest::newRow("a?c short") << QByteArray("a?c") << QByteArray("ac") << false;
    QTest::newRow("A*B? fits") << QByteArray("A*B?") << QByteArray("axxbz") << true;
    // The star cannot settle for the first fit. With B on the first b and ? on the second, "bbq"
    // is left over; only a star that takes "bbb" leaves the last b for B and q for ?.
    QTest::newRow("A*B? backtracks") << QByteArray("A*B?") << QByteArray("abbbbq") << true;
    // B needs the last byte, which leaves nothing for the ?, and ? must take exactly one.
    QTest::newRow("A*B? no tail") << QByteArray("A*B?") << QByteArray("axxb") << false;
    QTest::newRow("A*B? wrong start") << QByteArray("A*B?") << QByteArray("xab1") << false;
    QTest::newRow("literal case") << QByteArray("ReadMe") << QByteArray("README") << true;
    QTest::newRow("literal differs") << QByteArray("readme") << QByteArray("readme2") << false;
    // A closing ".*" may stand for no extension at all, so "foo" fits while "food" still differs
    // from "foo".
    QTest::newRow("name.* without ext") << QByteArray("foo.*") << QByteArray("foo") << true;
    QTest::newRow("name.* with ext") << QByteArray("foo.*") << QByteArray("foo.c") << true;
    QTest::newRow("name.* other") << QByteArray("foo.*") << QByteArray("food") << false;
    // A name with an extension gets no "none included" second chance.
    QTest::newRow("*x.* dotted name") << QByteArray("*x.*") << QByteArray("a.bx") << false;
    // Cut down to "a?b" the pattern would fit "a.b", but the name has a dot, so the whole pattern
    // counts and finds no dot after the b.
    QTest::newRow("a?b.* dotted name") << QByteArray("a?b.*") << QByteArray("a.b") << false;
    QTest::newRow("*x.* dotless name") << QByteArray("*x.*") << QByteArray("abx") << true;
    // Only the pattern's star is special; in a name it is an ordinary byte.
    QTest::newRow("star in name literal") << QByteArray("*a") << QByteArray("*ba") << true;
    QTest::newRow("non-ASCII bytes kept")
        << QByteArray("\xc3\x84*") << QByteArray("\xc3\x84x") << true;
    // Only ASCII letters fold: a byte above 0x7f never equals its "case" partner.
    QTest::newRow("no folding above ASCII")
        << QByteArray("\xc3\xa4") << QByteArray("\xc3\x84") << false;
    // The byte 0xff never occurs in UTF-8, so this row fails if names are decoded before they are
    // compared.
    QTest::newRow("invalid UTF-8") << QByteArray("*.\xff") << QByteArray("x.\xff") << true;
    QTest::newRow("empty pattern") << QByteArray("") << QByteArray("a") << false;
}

void TestWildcard::matches()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, name);
    QFETCH(bool, expected);
    QCOMPARE(platform::matchesWildcard(pattern.toStdString(), name.toStdString()), expected);
}

void TestWildcard::hasWildcard_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("expected");
    QTest::newRow("star") << QByteArray("*.txt") << true;
    QTest::newRow("question") << QByteArray("a?") << true;
    QTest::newRow("plain") << QByteArray("a.txt") << false;
    QTest::newRow("brackets are literal") << QByteArray("[a]") << false;
}

void TestWildcard::hasWildcard()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, expected);
    QCOMPARE(platform::hasWildcard(name.toStdString()), expected);
}

// A naive backtracking matcher takes exponential time here; this one must
// answer at once, so a hostile name cannot hang a run.
void TestWildcard::manyStarsStayCheap()
{
    // The pattern is one a, thirty stars and a b. The name holds no b, so every way of sharing it
    // among the stars fails.
    const std::string pattern = std::string(30, '*').insert(0, "a") + "b";
    const std::string name(5000, 'a');
    QVERIFY(!platform::matchesWildcard(pattern, name));
    // With a b at the end the same pattern fits, which shows that the quick answer above is not a
    // matcher giving up.
    QVERIFY(platform::matchesWildcard(pattern, name + 'b'));
}

QTEST_APPLESS_MAIN(TestWildcard)
#include "tst_wildcard.moc"
