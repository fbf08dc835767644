// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/folded_name.h"

#include <QTest>

using platform::foldedName;

// Names a target blind to case may take for one, and names it keeps apart.
class TestFoldedName : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before names() and runs that once per row, so a new case needs only a row
    // here.
    void names_data()
    {
        QTest::addColumn<QByteArray>("one");
        QTest::addColumn<QByteArray>("other");
        QTest::addColumn<bool>("same");
        QTest::newRow("ASCII letters")
            << QByteArray("Read Me.TXT") << QByteArray("read me.txt") << true;
        QTest::newRow("ASCII, other letters")
            << QByteArray("a.txt") << QByteArray("b.txt") << false;
        // Each side mixes both cases: É is C3 89 and é is C3 A9, so folding ASCII alone would
        // leave the two names different.
        QTest::newRow("accented capital")
            << QByteArray("\xc3\x89t\xc3\xa9.txt") << QByteArray("\xc3\xa9T\xc3\x89.TXT") << true;
        // One side holds é as U+00E9, the other as e followed by U+0301: five bytes against six.
        QTest::newRow("composed and decomposed accent")
            << QByteArray("caf\xc3\xa9") << QByteArray("cafe\xcc\x81") << true;
        QTest::newRow("Greek") << QByteArray("\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91")
                               << QByteArray("\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1") << true;
        // The literals are split because a hex escape takes every hex digit after it, and A, B and
        // C are hex digits.
        QTest::newRow("not UTF-8: ASCII letters fold, other bytes stay") << QByteArray("\xff"
                                                                                       "ABC")
                                                                         << QByteArray("\xff"
                                                                                       "abc")
                                                                         << true;
        // Replacing invalid bytes with one common character would make these two names equal.
        QTest::newRow("not UTF-8, other bytes") << QByteArray("\xfe"
                                                              "a")
                                                << QByteArray("\xff"
                                                              "a")
                                                << false;
    }
    void names()
    {
        QFETCH(QByteArray, one);
        QFETCH(QByteArray, other);
        QFETCH(bool, same);
        // Only equality is checked, so the folded form itself may change.
        QCOMPARE(foldedName(one.toStdString()) == foldedName(other.toStdString()), same);
    }
};

QTEST_MAIN(TestFoldedName)
#include "tst_folded_name.moc"
