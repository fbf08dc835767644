/*
 * Runs SandboxDriveTable against a throwaway directory in which a folder named by a letter is a
 * drive, and the files beside it, such as A.type and A.label, hold its type and label. The
 * directory is made afresh before each test function and each data row and removed afterwards, so
 * the rows can create the same names without meeting each other's leftovers. A test first lays out
 * the folders, files and links it needs, then builds a table on that root and compares the table's
 * answers, or the files left on disk, with what the row expects.
 */
#include "platform/shell/drive_type.h"
#include "platform/drives/sandbox_drive_table.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>

using namespace platform;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path &file, const std::string &text)
{
    // The temporary stream is flushed and closed at the end of this statement, so the text is in
    // the file before the caller goes on.
    std::ofstream(file) << text;
}

std::string readFile(const fs::path &file)
{
    std::ifstream in(file);
    // Takes every byte up to the end, the newline included, which lets a test compare the exact
    // file content. A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

class TestSandboxDriveTable : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lettersComeFromFoldersOnly_data();
    void lettersComeFromFoldersOnly();
    void typeAndLabel_data();
    void typeAndLabel();
    void labelSetAndCleared();
    void labelNotWrittenThroughALink();

private:
    // Owns the directory on disk: destroying it removes the directory with all that a test put
    // there.
    std::unique_ptr<QTemporaryDir> m_dir;
    fs::path m_root;
};

void TestSandboxDriveTable::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_root = m_dir->path().toStdString();
}

void TestSandboxDriveTable::cleanup()
{
    m_dir.reset();
}

void TestSandboxDriveTable::lettersComeFromFoldersOnly_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<bool>("present");
    QTest::newRow("folder") << 'A' << true;
    // Letters are matched without regard to case: 'a' has to find the folder "A".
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
    // B points at a real folder, so being a link is the one thing that can keep it from being a
    // drive.
    fs::create_directory_symlink(m_root / "C", m_root / "B");
    writeFile(m_root / "D", "not a drive");

    const SandboxDriveTable table(m_root.string());
    const auto d = table.drive(letter);
    QCOMPARE(d.has_value(), present);
    // Both ways into a drive must agree: a letter that drive() does not know must not be opened by
    // openRoot() either.
    QCOMPARE(table.openRoot(letter).valid(), present);
    // The root is spelled as the folder is, with "A", in the row that asks for 'a' too.
    if (present)
        QCOMPARE(d->root, (m_root / "A").string());
}

void TestSandboxDriveTable::typeAndLabel_data()
{
    QTest::addColumn<QString>("typeFile"); // empty: no such file
    QTest::addColumn<QString>("labelFile");
    QTest::addColumn<uint>("type");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("displayName");
    // The newline that ends each file is not part of the value: "STICK\n" gives the label "STICK"
    // and the display name "STICK (A:)".
    QTest::newRow("removable with a label") << "removable\n"
                                            << "STICK\n"
                                            << DRIVE_REMOVABLE << "STICK"
                                            << "STICK (A:)";
    // A floppy has the same Windows type as a removable stick but a name of its own, so the
    // table's kind has to be finer than the type.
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
    // A word the table does not know gives DRIVE_UNKNOWN, yet the label still counts and is shown.
    QTest::newRow("unknown type") << "tape"
                                  << "T" << DRIVE_UNKNOWN << "T"
                                  << "T (A:)";
}

void TestSandboxDriveTable::typeAndLabel()
{
    QFETCH(QString, typeFile);
    QFETCH(QString, labelFile);
    QFETCH(uint, type);
    QFETCH(QString, label);
    QFETCH(QString, displayName);
    fs::create_directory(m_root / "A");
    // An empty column leaves the file out altogether, so the row tests a missing file and not an
    // empty one.
    if (!typeFile.isEmpty())
        writeFile(m_root / "A.type", typeFile.toStdString());
    if (!labelFile.isEmpty())
        writeFile(m_root / "A.label", labelFile.toStdString());

    const SandboxDriveTable table(m_root.string());
    const auto d = table.drive('A');
    QVERIFY(d);
    QCOMPARE(platform::driveType(d->kind), type);
    QCOMPARE(QString::fromStdString(d->label), label);
    QCOMPARE(QString::fromStdString(d->displayName), displayName);
}

void TestSandboxDriveTable::labelSetAndCleared()
{
    fs::create_directory(m_root / "A");
    SandboxDriveTable table(m_root.string());

    QVERIFY(table.setLabel('A', "FIRST"));
    // The lower-case letter must replace the label in the same A.label, not start a second file.
    QVERIFY(table.setLabel('a', "SECOND"));
    QCOMPARE(table.drive('A')->label, std::string("SECOND"));
    QCOMPARE(readFile(m_root / "A.label"), std::string("SECOND\n"));
    // The new label is written under this name first; none of it may stay behind once the label is
    // set.
    QVERIFY(!fs::exists(m_root / "A.label.new"));

    // An empty label removes the file instead of leaving an empty one, and doing so twice still
    // counts as success.
    QVERIFY(table.setLabel('A', ""));
    QCOMPARE(table.drive('A')->label, std::string());
    QVERIFY(!fs::exists(m_root / "A.label"));
    QVERIFY(table.setLabel('A', "")); // cleared already

    // Without a folder B there is no drive to label, so the call fails and must not create a label
    // file for it.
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
    fs::create_symlink(outside, m_root / "A.label.new");
    SandboxDriveTable table(m_root.string());

    QVERIFY(table.setLabel('A', "X"));
    QCOMPARE(readFile(outside), std::string("keep me\n"));
    QCOMPARE(table.drive('A')->label, std::string("X"));
    // symlink_status looks at the name itself, so a link that had been moved into place as A.label
    // would not pass for a regular file.
    QVERIFY(fs::is_regular_file(fs::symlink_status(m_root / "A.label")));
    QVERIFY(!fs::exists(fs::symlink_status(m_root / "A.label.new")));
}

QTEST_MAIN(TestSandboxDriveTable)
#include "tst_sandbox_drive_table.moc"
