// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"
#include "build_settings.h"

#include <QtTest>

// What the two programs answer on their command line before any window.
class tst_CommandLine : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    // One row for each way of calling the programs; answers() runs them. Where exitCode is -1, out
    // and err are left empty and not looked at, since there is no answer to compare. A wrong call
    // exits with 2 and prints to err, a text that was asked for exits with 0 and prints to out.
    void answers_data()
    {
        QTest::addColumn<bool>("sandbox");
        QTest::addColumn<QStringList>("arguments"); // DIR stands for a folder, FILE for a file
        QTest::addColumn<int>("exitCode");          // -1: no answer, the program runs
        QTest::addColumn<QString>("out");           // the start of what is printed
        QTest::addColumn<QString>("err");

        const QString hostUsage = QStringLiteral("Usage: brelvox [--help | --version]\n");
        const QString usage = QStringLiteral("Usage: brelvox-sandbox DIR\n");
        // Starts with a space because each row puts its program's name in front, as in "brelvox" +
        // version.
        const QString version = QStringLiteral(" ") + settings::Version + QStringLiteral("\n");
        QTest::newRow("brelvox") << false << QStringList{} << -1 << ""
                                 << "";
        QTest::newRow("brelvox, other arguments ignored")
            << false << QStringList{"-x", "whatever"} << -1 << ""
            << "";
        QTest::newRow("brelvox --help") << false << QStringList{"--help"} << 0 << hostUsage << "";
        QTest::newRow("brelvox --version")
            << false << QStringList{"--version"} << 0 << "brelvox" + version << "";
        QTest::newRow("sandbox on a folder") << true << QStringList{"DIR"} << -1 << ""
                                             << "";
        QTest::newRow("sandbox --help is no error")
            << true << QStringList{"--help"} << 0 << usage << "";
        // The folder comes first here, so --version must be found behind another argument and win
        // over running.
        QTest::newRow("sandbox --version")
            << true << QStringList{"DIR", "--version"} << 0 << "brelvox-sandbox" + version << "";
        QTest::newRow("sandbox without a folder") << true << QStringList{} << 2 << "" << usage;
        QTest::newRow("sandbox on nothing")
            << true << QStringList{"/nonexistent/brelvox"} << 2 << ""
            << "brelvox-sandbox: /nonexistent/brelvox: no such folder\n\n" + usage;
        QTest::newRow("sandbox on a file") << true << QStringList{"FILE"} << 2 << ""
                                           << "brelvox-sandbox: FILE: not a folder\n\n" + usage;
    }
    void answers()
    {
        QFETCH(bool, sandbox);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QVERIFY(dir.isValid());
        // Opening for writing creates the file, which stays empty: the FILE row needs no more than
        // a path that exists and is no folder.
        const QString file = dir.filePath(QStringLiteral("passwd"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        arguments.replaceInStrings(QStringLiteral("DIR"), dir.path());
        arguments.replaceInStrings(QStringLiteral("FILE"), file);
        // FILE alone is replaced in the expected text: the DIR in the usage line is printed as it
        // stands, so it must survive here.
        err.replace(QStringLiteral("FILE"), file);
        // Argument lists begin with the program's own name, so even the row without arguments
        // passes one element.
        arguments.prepend(QStringLiteral("program"));

        const auto answer =
            answerCommandLine(sandbox ? Program::Sandbox : Program::Host, arguments);
        // The row wants the program to run, so the optional must be empty; returning here keeps
        // the code below from reading an answer that is not there.
        if (exitCode < 0) {
            QVERIFY(!answer);
            return;
        }
        QVERIFY(answer);
        QCOMPARE(answer->exitCode, exitCode);
        // Any text starts with an empty one, so startsWith() alone would let stray output pass
        // where none is wanted. Comparing emptiness first catches it: for --help, err must be
        // empty and out must begin with the usage.
        for (const auto &[got, wanted] : {std::pair{answer->out, out}, {answer->err, err}}) {
            QCOMPARE(got.isEmpty(), wanted.isEmpty());
            QVERIFY2(wanted.isEmpty() || got.startsWith(wanted), qPrintable(got));
        }
    }

    // The installed program has no scripts beside it: its usage says how to
    // make a sandbox with nothing but a shell.
    void sandboxUsageTellsHowToMakeOne()
    {
        const auto answer = answerCommandLine(Program::Sandbox, {"brelvox-sandbox", "--help"});
        QVERIFY(answer);
        QVERIFY(answer->out.contains(QLatin1String("mkdir -p DIR/A && echo floppy > DIR/A.type")));
        QVERIFY(!answer->out.contains(QLatin1String("scripts/")));
    }
};

QTEST_MAIN(tst_CommandLine)
#include "tst_command_line.moc"
