// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runs/shell_path.h"

#include <QTest>

using platform::ShellPath;

// Table-driven checks of parseShellPath(), which splits a name such as "B:\a\b\c.txt" into an
// upper-case letter, the folders on the way and a last name, or gives no value. Qt Test calls
// parse() once for each row that parse_data() adds, and the metatype declared here lets an
// optional ShellPath travel as a column value between the two.
Q_DECLARE_METATYPE(std::optional<ShellPath>)

namespace {

std::optional<ShellPath> path(char letter, std::vector<std::string> folders, std::string name)
{
    return ShellPath{letter, std::move(folders), std::move(name)};
}

} // namespace

class TestShellPath : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void TestShellPath::parse_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<std::optional<ShellPath>>("expected");

    QTest::newRow("clean pattern") << QByteArray("A:\\*.*") << path('A', {}, "*.*");
    QTest::newRow("lower-case letter") << QByteArray("e:\\x") << path('E', {}, "x");
    QTest::newRow("nested") << QByteArray("B:\\a\\b\\c.txt") << path('B', {"a", "b"}, "c.txt");
    QTest::newRow("forward slashes") << QByteArray("B:/a/b") << path('B', {"a"}, "b");
    QTest::newRow("doubled separators") << QByteArray("B:\\\\a\\\\b") << path('B', {"a"}, "b");
    // A separator at the end does not make an empty last name: "a" stays the name and no folder is
    // left before it.
    QTest::newRow("trailing separator") << QByteArray("B:\\a\\") << path('B', {}, "a");
    QTest::newRow("dot components") << QByteArray("B:\\.\\a\\.\\b\\.") << path('B', {"a"}, "b");
    QTest::newRow("root") << QByteArray("A:\\") << path('A', {}, "");
    QTest::newRow("bare letter") << QByteArray("A:") << path('A', {}, "");
    QTest::newRow("no separator after colon") << QByteArray("A:x") << path('A', {}, "x");
    QTest::newRow("non-UTF-8 bytes") << QByteArray("A:\\\xe9t\xe9") << path('A', {}, "\xe9t\xe9");
    QTest::newRow("wildcard last") << QByteArray("A:\\d\\?x*") << path('A', {"d"}, "?x*");

    // From here on no value is expected. A dot-dot is refused wherever it stands, even in
    // "A:\a\..\b", which would stay on the drive.
    QTest::newRow("dot-dot escapes") << QByteArray("A:\\..\\B\\x") << std::optional<ShellPath>();
    QTest::newRow("dot-dot inside") << QByteArray("A:\\a\\..\\b") << std::optional<ShellPath>();
    QTest::newRow("dot-dot last") << QByteArray("A:\\a\\..") << std::optional<ShellPath>();
    QTest::newRow("wildcard in folder") << QByteArray("A:\\*\\x") << std::optional<ShellPath>();
    QTest::newRow("no letter") << QByteArray("\\a\\b") << std::optional<ShellPath>();
    QTest::newRow("digit letter") << QByteArray("1:\\a") << std::optional<ShellPath>();
    QTest::newRow("unc") << QByteArray("\\\\server\\share") << std::optional<ShellPath>();
    QTest::newRow("empty") << QByteArray("") << std::optional<ShellPath>();
    QTest::newRow("posix path") << QByteArray("/etc/passwd") << std::optional<ShellPath>();
    // The explicit length of 11 keeps the bytes after the NUL, where the constructor would
    // otherwise stop.
    QTest::newRow("NUL hiding a dot-dot")
        << QByteArray("A:\\..\0x\\*.*", 11) << std::optional<ShellPath>();
    // Without the length of 5 this would be "A:\a", a name that parses.
    QTest::newRow("NUL in the name") << QByteArray("A:\\a\0", 5) << std::optional<ShellPath>();
}

void TestShellPath::parse()
{
    QFETCH(QByteArray, name);
    QFETCH(std::optional<ShellPath>, expected);
    const auto got = platform::parseShellPath(name.toStdString());
    // A mismatch here returns from the test, so below a value in got means that expected has one
    // to dereference too.
    QCOMPARE(got.has_value(), expected.has_value());
    if (got) {
        QCOMPARE(got->letter, expected->letter);
        QCOMPARE(got->folders, expected->folders);
        QCOMPARE(got->name, expected->name);
    }
}

QTEST_APPLESS_MAIN(TestShellPath)
#include "tst_shell_path.moc"
