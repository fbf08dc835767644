// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/drive_type.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Creates the file, or empties one already there, and writes the text byte for byte. The folder it
// goes into must exist already.
void writeFile(const fs::path &file, const std::string &text)
{
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // and a table built next reads the whole text.
    std::ofstream(file) << text;
}

std::string readFile(const fs::path &file)
{
    std::ifstream in(file);
    // Stream-buffer iterators do not skip white space, so a line end in the file is compared too.
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// The drives here are folders named by a capital letter in a temporary root, with their kind and
// label in side files next to them, such as A.type and A.label. Each test lays out the root first
// and builds its own table over it.
class TestSandboxDriveTable : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lettersComeFromFoldersOnly_data();
    void lettersComeFromFoldersOnly();
    void aFolderInTheLettersPlace_data();
    void aFolderInTheLettersPlace();
    void typeAndLabel_data();
    void typeAndLabel();
    void everyKindWord_data();
    void everyKindWord();
    void labelSetAndCleared();
    void sideFilesThatAreNotRegularFiles_data();
    void sideFilesThatAreNotRegularFiles();
    void longLabelIsReadOnlyInPart();
    void labelNotWrittenThroughALink();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Path of m_dir, good only between init() and cleanup().
    fs::path m_root;
};

// Qt Test runs this before every data row, not just once for each function. Each row so starts
// from an empty root, and create_directory for A does not meet the A of the row before.
void TestSandboxDriveTable::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_root = m_dir->path().toStdString();
}

void TestSandboxDriveTable::cleanup()
{
    // Dropping the QTemporaryDir deletes the root with all the row left in it.
    m_dir.reset();
}

void TestSandboxDriveTable::lettersComeFromFoldersOnly_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<bool>("present");
    QTest::newRow("folder") << 'A' << true;
    // The folder on disk is A: a letter in either case has to find it.
    QTest::newRow("folder, lower-case letter") << 'a' << true;
    QTest::newRow("link to a folder") << 'B' << false;
    QTest::newRow("plain file") << 'D' << false;
    QTest::newRow("nothing there") << 'E' << false;
    QTest::newRow("no letter at all") << '1' << false;
}

// A link named like a drive would let the letter stand for wherever it points.
void TestSandboxDriveTable::lettersComeFromFoldersOnly()
{
    QFETCH(char, letter);
    QFETCH(bool, present);
    fs::create_directory(m_root / "A");
    fs::create_directory(m_root / "C");
    // C is a real folder, so a check that followed links would take B for a drive. Only a look at
    // the entry itself tells them apart.
    fs::create_directory_symlink(m_root / "C", m_root / "B");
    writeFile(m_root / "D", "not a drive");

    const SandboxDriveTable table(m_root.string());
    const auto d = table.drive(letter);
    QCOMPARE(d.has_value(), present);
    // Both ways to a drive must agree: a letter that drive() does not list must not open either.
    QCOMPARE(table.openRoot(letter).valid(), present);
    if (present)
        QCOMPARE(d->root, (m_root / "A").string());
}

void TestSandboxDriveTable::aFolderInTheLettersPlace_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("present");
    QTest::newRow("still there") << "none" << true;
    QTest::newRow("another folder renamed onto its path") << "rename" << false;
    // A file system may give the new folder the inode number just freed, so the same path and
    // number do not prove the same folder.
    QTest::newRow("removed and made again") << "remake" << false;
    QTest::newRow("moved away and back") << "back" << true;
}

// The list shows a drive as Clean finds it: a folder in the place of B:'s is
// not B:, in the list as in openRoot, and the letter does not go to it.
void TestSandboxDriveTable::aFolderInTheLettersPlace()
{
    QFETCH(QString, change);
    QFETCH(bool, present);
    const fs::path b = m_root / "B";
    fs::create_directory(b);
    writeFile(m_root / "B.type", "removable\n");
    writeFile(m_root / "B.label", "LB\n");
    fs::create_directory(m_root / "other");
    // The table is built while the first B is in place. That folder is the one the letter stands
    // for in every row, whatever is at the path later.
    const SandboxDriveTable table(m_root.string());
    // Shows that the side files were read and the letter worked before the change, so a drive
    // missing below is missing because of the change.
    QCOMPARE(table.drive('B')->displayName, "LB (B:)");

    if (change == "rename") {
        // The old folder moves away and lives on under another name, and B.type and B.label stay.
        // Only the folder at the path differs.
        fs::rename(b, m_root / "B.old");
        fs::rename(m_root / "other", b);
    } else if (change == "remake") {
        fs::remove(b);
        fs::create_directory(b);
    } else if (change == "back") {
        fs::rename(b, m_root / "B.old");
        // A look while the folder is away finds no drive. The looks below must find it again, so a
        // miss may not be remembered for good.
        QVERIFY(!table.drive('B'));
        fs::rename(m_root / "B.old", b);
    }
    // The second look catches a table that refuses the strange folder once and then takes it over
    // as the drive.
    for (int look = 0; look < 2; ++look) {
        QCOMPARE(table.drive('B').has_value(), present);
        QCOMPARE(table.openRoot('B').valid(), present);
    }
}

void TestSandboxDriveTable::typeAndLabel_data()
{
    QTest::addColumn<QString>("typeFile"); // empty: no such file
    QTest::addColumn<QString>("labelFile");
    QTest::addColumn<uint>("type");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("displayName");
    QTest::newRow("removable with a label") << "removable\n"
                                            << "STICK\n"
                                            << DRIVE_REMOVABLE << "STICK"
                                            << "STICK (A:)";
    // Has the same drive type as "removable" but a different name, so the display name has to come
    // from the kind and not from the type number.
    QTest::newRow("floppy without a label") << "floppy"
                                            << "" << DRIVE_REMOVABLE << ""
                                            << "Floppy Disk Drive (A:)";
    QTest::newRow("cdrom") << "cdrom"
                           << "" << DRIVE_CDROM << ""
                           << "CD Drive (A:)";
    QTest::newRow("ramdisk") << "ramdisk"
                             << "" << DRIVE_RAMDISK << ""
                             << "RAM Disk (A:)";
    QTest::newRow("no type file") << ""
                                  << "" << DRIVE_UNKNOWN << ""
                                  << "Drive (A:)";
    // An unknown word costs the drive its kind only: the letter stays and the label is still
    // shown.
    QTest::newRow("unknown type") << "tape"
                                  << "T" << DRIVE_UNKNOWN << "T"
                                  << "T (A:)";
    QTest::newRow("upper case") << "REMOVABLE\n"
                                << "" << DRIVE_REMOVABLE << ""
                                << "Removable Disk (A:)";
    QTest::newRow("blanks and a Windows line end") << "  Floppy \t\r\n"
                                                   << "STICK\r\n"
                                                   << DRIVE_REMOVABLE << "STICK"
                                                   << "STICK (A:)";
    QTest::newRow("only blanks") << " \n"
                                 << "" << DRIVE_UNKNOWN << ""
                                 << "Drive (A:)";
    QTest::newRow("second line not read") << "fixed\nfloppy\n"
                                          << "ONE\nTWO\n"
                                          << DRIVE_FIXED << "ONE"
                                          << "ONE (A:)";
}

void TestSandboxDriveTable::typeAndLabel()
{
    QFETCH(QString, typeFile);
    QFETCH(QString, labelFile);
    QFETCH(uint, type);
    QFETCH(QString, label);
    QFETCH(QString, displayName);
    fs::create_directory(m_root / "A");
    // Works out the word the table should see. "  Floppy \t\r\n" gives "floppy", "fixed\nfloppy\n"
    // gives "fixed", and a missing or blank file gives an empty word.
    const QString word = typeFile.trimmed().toLower().section(QLatin1Char('\n'), 0, 0);
    const bool known =
        std::any_of(SandboxKindWords.begin(), SandboxKindWords.end(),
                    [&](const SandboxKindWord &k) { return word == QLatin1String(k.word); });
    const QRegularExpression warning(
        QStringLiteral("A\\.type says \"%1\", which is no kind of drive \\(%2\\)")
            .arg(QRegularExpression::escape(word),
                 QRegularExpression::escape(QString::fromStdString(sandboxKindList()))));
    // Swallows one such warning and fails the row if none comes, so it is set before the table is
    // built. Only "tape" gets here; an empty word is no kind either, but must pass without a
    // warning.
    if (!word.isEmpty() && !known)
        QTest::ignoreMessage(QtWarningMsg, warning);
    // An empty column leaves the file out altogether; it does not make an empty one.
    if (!typeFile.isEmpty())
        writeFile(m_root / "A.type", typeFile.toStdString());
    if (!labelFile.isEmpty())
        writeFile(m_root / "A.label", labelFile.toStdString());

    const SandboxDriveTable table(m_root.string());
    // Each look at a letter of no known kind reads its .type again; the word
    // is reported once all the same.
    QTest::failOnWarning(warning);
    const auto d = table.drive('A');
    QVERIFY(table.drive('A'));
    QVERIFY(d);
    QCOMPARE(platform::driveType(d->kind), type);
    QCOMPARE(QString::fromStdString(d->label), label);
    QCOMPARE(QString::fromStdString(d->displayName), displayName);
}

void TestSandboxDriveTable::everyKindWord_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("kind");
    // The rows come from the table of words itself, so a word added there is tested without a
    // change here.
    for (const SandboxKindWord &k : SandboxKindWords)
        QTest::newRow(k.word) << QString::fromLatin1(k.word) << int(k.kind);
}

// Every word of the table, as written in any case, gives its kind.
void TestSandboxDriveTable::everyKindWord()
{
    QFETCH(QString, word);
    QFETCH(int, kind);
    fs::create_directory(m_root / "A");
    fs::create_directory(m_root / "B");
    writeFile(m_root / "A.type", word.toStdString() + "\n");
    // Upper case and no line end, against the word as listed with a line end in A.type: both
    // spellings must give the same kind.
    writeFile(m_root / "B.type", word.toUpper().toStdString());
    const SandboxDriveTable table(m_root.string());
    for (char letter : {'A', 'B'}) {
        const auto d = table.drive(letter);
        QVERIFY(d);
        QCOMPARE(int(d->kind), kind);
    }
    // The list is split before the search, so a word that is merely part of a longer one does not
    // count as listed.
    QVERIFY(QString::fromStdString(sandboxKindList()).split(QStringLiteral(", ")).contains(word));
}

void TestSandboxDriveTable::labelSetAndCleared()
{
    fs::create_directory(m_root / "A");
    SandboxDriveTable table(m_root.string());

    QVERIFY(table.setLabel('A', "FIRST"));
    // The lower-case letter must replace the label in the same A.label, not start a file of its
    // own.
    QVERIFY(table.setLabel('a', "SECOND"));
    QCOMPARE(table.drive('A')->label, std::string("SECOND"));
    // The file ends in a line end that the label read back does not have.
    QCOMPARE(readFile(m_root / "A.label"), std::string("SECOND\n"));
    QVERIFY(!fs::exists(m_root / "A.label.new"));

    // An empty label removes the side file instead of leaving an empty one.
    QVERIFY(table.setLabel('A', ""));
    QCOMPARE(table.drive('A')->label, std::string());
    QVERIFY(!fs::exists(m_root / "A.label"));
    QVERIFY(table.setLabel('A', "")); // cleared already

    // Without a folder B there is no drive to label, and a refused call must leave no B.label for
    // a later folder B to pick up.
    QVERIFY(!table.setLabel('B', "NOWHERE"));
    QVERIFY(!fs::exists(m_root / "B.label"));
}

// The file written beside the drive is made afresh, not opened through a link
// left at its name.
void TestSandboxDriveTable::labelNotWrittenThroughALink()
{
    fs::create_directory(m_root / "A");
    const fs::path outside = m_root / "outside.txt";
    writeFile(outside, "keep me\n");
    // Opening this name for writing in the plain way would follow the link and overwrite
    // outside.txt.
    fs::create_symlink(outside, m_root / "A.label.new");
    SandboxDriveTable table(m_root.string());

    QVERIFY(table.setLabel('A', "X"));
    QCOMPARE(readFile(outside), std::string("keep me\n"));
    QCOMPARE(table.drive('A')->label, std::string("X"));
    // symlink_status looks at the entry itself. If the link had been renamed into place, A.label
    // would be a link here and not a regular file.
    QVERIFY(fs::is_regular_file(fs::symlink_status(m_root / "A.label")));
    QVERIFY(!fs::exists(fs::symlink_status(m_root / "A.label.new")));
}

void TestSandboxDriveTable::sideFilesThatAreNotRegularFiles_data()
{
    QTest::addColumn<QString>("side"); // ".type" or ".label"
    QTest::addColumn<QString>("what");
    for (const char *side : {".type", ".label"}) {
        for (const char *what : {"fifo", "link to /dev/zero", "folder"})
            QTest::addRow("%s is a %s", side, what) << side << what;
    }
}

// A FIFO would block the start-up before any window shows, and /dev/zero
// would be read without end: neither may be read at all.
void TestSandboxDriveTable::sideFilesThatAreNotRegularFiles()
{
    QFETCH(QString, side);
    QFETCH(QString, what);
    fs::create_directory(m_root / "A");
    // The ".label" rows keep this file and so still expect a removable drive. The ".type" rows
    // have it replaced below.
    writeFile(m_root / "A.type", "removable\n");
    const fs::path file = m_root / ("A" + side.toStdString());
    fs::remove(file);
    if (what == "fifo")
        QVERIFY(::mkfifo(file.c_str(), 0600) == 0);
    else if (what == "folder")
        fs::create_directory(file);
    else
        fs::create_symlink("/dev/zero", file);
    // Set before the other thread starts, since the table may warn as soon as it is built.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not a regular file"));

    // Runs on a thread of its own, so a read that blocks shows up as a timeout. The launch policy
    // matters: a deferred call would not start until it was waited for.
    auto read = std::async(std::launch::async, [&] {
        const SandboxDriveTable table(m_root.string());
        return table.drive('A');
    });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let a blocked open or read go, so the test ends as a failure.
        const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
        read.wait();
        ::close(writer);
        QFAIL("reading the side file did not return");
    }
    const auto d = read.get();
    QVERIFY(d);
    // A .type that is not a regular file counts as no .type at all, while a bad .label leaves the
    // kind alone.
    QCOMPARE(platform::driveType(d->kind), side == ".type" ? DRIVE_UNKNOWN : DRIVE_REMOVABLE);
    QCOMPARE(d->label, std::string());
}

void TestSandboxDriveTable::longLabelIsReadOnlyInPart()
{
    fs::create_directory(m_root / "A");
    // 1048576 characters with no line end, so only a limit on the reading itself can stop it
    // early.
    writeFile(m_root / "A.label", std::string(1 << 20, 'X'));
    const SandboxDriveTable table(m_root.string());
    const auto d = table.drive('A');
    QVERIFY(d);
    QVERIFY(!d->label.empty());
    QVERIFY2(d->label.size() <= 4096, qPrintable(QString::number(d->label.size())));
    // What was read must be the start of the file unchanged, with nothing added to mark the cut.
    QCOMPARE(d->label, std::string(d->label.size(), 'X'));
}

QTEST_MAIN(TestSandboxDriveTable)
#include "tst_sandbox_drive_table.moc"
