// SPDX-License-Identifier: GPL-3.0-or-later
#include "build_settings.h"
#include "components/KVSHFileOperation.h"
#include "vcl/streaming/form_reader.h"

#include "../support/recording_service.h"
#include "../support/test_text.h"

#include <QtTest>

using namespace KVSHFileOperation;
using testing::RecordingScope;

// Checks the file operation component against a recording service that takes the shell's place: it
// notes what each Execute() hands over and returns what the test sets. The list tests look at the
// buffers' exact bytes, others at the flag word, operation codes, ownership of the lists and the
// streamed form. Each test gets a new scope, so recorded calls start at index 0.
class tst_KVSHFileOperation : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordingScope> scope;

    // Sizes the buffer by one method and fills it by the other, as the two must agree. The filler
    // byte is not zero, so a terminator that FillListBuffer() fails to write shows up as 0x7f
    // instead of passing by chance.
    static std::string buffer(const vcl::TStringList &list)
    {
        std::string b(TKVSHFileOperation::ListBufferSize(list), '\x7f');
        TKVSHFileOperation::FillListBuffer(b.data(), list);
        return b;
    }
    static vcl::TStringList lines(std::initializer_list<const char *> texts)
    {
        vcl::TStringList l;
        for (const char *t : texts)
            l.Add(t);
        return l;
    }

private Q_SLOTS:
    void init() { scope = std::make_unique<RecordingScope>(); }
    void cleanup() { scope.reset(); }

    // Pins the state before any property is set. The operation is created with an owner as its
    // parent, so it is deleted with it.
    void newInstance()
    {
        QObject owner;
        auto *op = new TKVSHFileOperation(&owner);
        QCOMPARE(op->parent(), &owner);
        QCOMPARE(op->Operation(), opCopy);
        QVERIFY(op->Options() == TKVSetFileOpFlag{foMultiDestFiles});
        QCOMPARE(op->SourceFiles()->Count(), 0);
        QCOMPARE(op->TargetFiles()->Count(), 0);
        QVERIFY(op->ProgressTitle().empty());
        QCOMPARE(op->Handle(), 0);
        QCOMPARE(qs(op->Author()), settings::FileOpCredit);
        QCOMPARE(sizeof(TKVOpChoice), 1u);
        // Nine options do not fit into eight bits, so the set takes two bytes.
        QCOMPARE(sizeof(TKVSetFileOpFlag), 2u);
    }

    // The credit can be written without an error but keeps its value, through the setter and
    // through Qt's property system alike. setProperty() must still return true, so the property
    // has to stay writable.
    void authorWritesGoNowhere()
    {
        TKVSHFileOperation op(nullptr);
        op.SetAuthor("someone else");
        QCOMPARE(qs(op.Author()), settings::FileOpCredit);
        QVERIFY(op.setProperty("Author", QVariant::fromValue(std::string("x"))));
        QCOMPARE(qs(op.property("Author").value<std::string>()), settings::FileOpCredit);
    }

    // Each line is followed by a zero byte, and one more zero ends the list. The size is therefore
    // the sum of the lengths, plus the number of lines, plus 1: two patterns of six characters
    // give 12 + 2 + 1 = 15, and an empty list gives a single zero.
    void listBuffers_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QByteArray>("bytes");
        // The length is passed along because the texts contain zero bytes, at which a plain C
        // string would end.
        auto b = [](const char *s, int n) { return QByteArray(s, n); };
        QTest::newRow("empty") << QStringList{} << b("\0", 1);
        QTest::newRow("one pattern") << QStringList{"A:\\*.*"} << b("A:\\*.*\0\0", 8);
        QTest::newRow("two patterns")
            << QStringList{"A:\\*.*", "B:\\*.*"} << b("A:\\*.*\0B:\\*.*\0\0", 15);
        // The empty line is not dropped: its own terminator follows that of "a", so two zeros
        // stand together before "b". That makes 1 + 1 + 1 + 1 + 1 + 1 = 6 bytes.
        QTest::newRow("empty line in the middle")
            << QStringList{"a", "", "b"} << b("a\0\0b\0\0", 6);
        QTest::newRow("duplicates") << QStringList{"x", "x"} << b("x\0x\0\0", 5);
        QTest::newRow("blanks kept") << QStringList{" a "} << b(" a \0\0", 5);
    }
    void listBuffers()
    {
        QFETCH(QStringList, list);
        QFETCH(QByteArray, bytes);
        vcl::TStringList l;
        for (const QString &s : list)
            l.Add(s.toStdString());
        QCOMPARE(QByteArray::fromStdString(buffer(l)), bytes);
    }

    // The bits are the set's own layout, one for each enumerator by its position; the word is what
    // the shell gets. The orders differ, so each option has a row of its own, which shows which
    // one is mapped wrongly.
    void flagWord_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("word");
        // Nine ones, 0x1FF. The words of the single rows added together give the 0x03DF expected
        // for it; 0x0020 belongs to none of them.
        const int all = (1 << 9) - 1;
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("foNoConfirmation") << (1 << foNoConfirmation) << 0x0010;
        QTest::newRow("foMultiDestFiles") << (1 << foMultiDestFiles) << 0x0001;
        QTest::newRow("foAllowUndo") << (1 << foAllowUndo) << 0x0040;
        QTest::newRow("foConfirmMouse") << (1 << foConfirmMouse) << 0x0002;
        QTest::newRow("foFilesOnly") << (1 << foFilesOnly) << 0x0080;
        QTest::newRow("foNoConfirmMkDir") << (1 << foNoConfirmMkDir) << 0x0200;
        QTest::newRow("foRenameOnCollision") << (1 << foRenameOnCollision) << 0x0008;
        QTest::newRow("foSilent") << (1 << foSilent) << 0x0004;
        QTest::newRow("foSimpleProgress") << (1 << foSimpleProgress) << 0x0100;
        QTest::newRow("all nine") << all << 0x03DF;
    }
    void flagWord()
    {
        QFETCH(int, bits);
        QFETCH(int, word);
        TKVSHFileOperation op(nullptr);
        // Builds the set from raw bits, so that one integer column can describe both single
        // options and all of them together.
        op.SetOptions(TKVSetFileOpFlag::fromBits(std::uint16_t(bits)));
        QCOMPARE(int(op.FlagWord()), word);
    }

    void operationCodes()
    {
        TKVSHFileOperation op(nullptr);
        // The last two values name no operation. They can be held by the type all the same, and
        // their code must be 0 instead of that of a neighbour.
        const std::pair<TKVOpChoice, platform::UINT> codes[] = {
            {opCopy, platform::FO_COPY},      {opRename, platform::FO_RENAME},
            {opDelete, platform::FO_DELETE},  {opMove, platform::FO_MOVE},
            {static_cast<TKVOpChoice>(4), 0}, {static_cast<TKVOpChoice>(255), 0},
        };
        for (const auto &[choice, code] : codes) {
            op.SetOperation(choice);
            QCOMPARE(op.OperationCode(), code);
        }
    }

    // Assigning a list copies its lines and attached objects into the list the component already
    // has. Its address stays the same, so pointers taken earlier remain good.
    void listAssignmentCopies()
    {
        TKVSHFileOperation op(nullptr);
        QObject tag;
        vcl::TStringList mine;
        mine.AddObject("A:\\*.*", &tag);
        mine.Add("B:\\*.*");
        vcl::TStringList *owned = op.SourceFiles();
        op.SetSourceFiles(&mine);
        // Added after the assignment: the source list must stay at two lines, while the target
        // list, assigned later, gets all three.
        mine.Add("C:\\*.*");
        QCOMPARE(op.SourceFiles(), owned);
        QCOMPARE(owned->Count(), 2);
        QCOMPARE(qs((*owned)[1]), "B:\\*.*");
        QCOMPARE(owned->Objects(0), &tag);
        op.SetTargetFiles(&mine);
        QCOMPARE(op.TargetFiles()->Count(), 3);

        // A null list is refused and the owned one keeps its lines.
        QVERIFY_THROWS_EXCEPTION(vcl::EConvertError, op.SetSourceFiles(nullptr));
        // The target list was filled with three lines above, so a count of 3 afterwards shows that
        // the refused call did not clear it first.
        QVERIFY_THROWS_EXCEPTION(vcl::EConvertError, op.SetTargetFiles(nullptr));
        QCOMPARE(op.SourceFiles(), owned);
        QCOMPARE(owned->Count(), 2);
        QCOMPARE(op.TargetFiles()->Count(), 3);
    }

    // Sets each property to something other than its default, except the title and target list,
    // and compares the record the service received with them field by field.
    void executeHandsTheShellItsRecord()
    {
        auto &s = scope->service();
        TKVSHFileOperation op(nullptr);
        op.SetOperation(opDelete);
        op.SetOptions({foNoConfirmation});
        op.SetHandle(77);
        op.SourceFiles()->Add("A:\\*.*");
        // Any value other than 0 would do: it has to come back from Execute() unchanged.
        s.fileOperationResult = 1223;
        QCOMPARE(op.Execute(), 1223);
        QCOMPARE(s.fileOps.size(), 1u);
        const auto &f = s.fileOps[0];
        QCOMPARE(f.hwnd, 77u);
        QCOMPARE(f.wFunc, platform::FO_DELETE);
        QCOMPARE(f.from, std::string("A:\\*.*\0\0", 8));
        QVERIFY(f.toIsBuffer); // an empty target list is still a buffer
        QCOMPARE(f.to, std::string(1, '\0'));
        QCOMPARE(f.flags, platform::FOF_NOCONFIRMATION);
        QVERIFY(!f.titleIsNull); // an empty title is an empty string
        QCOMPARE(f.title, std::string());
    }

    // Execute() does not return early when there is nothing to do. The shell gets a buffer with a
    // single zero byte, along with the default operation and options.
    void emptyListsStillCallTheShell()
    {
        auto &s = scope->service();
        TKVSHFileOperation op(nullptr);
        QCOMPARE(op.Execute(), 0);
        QCOMPARE(s.fileOps.size(), 1u);
        QCOMPARE(s.fileOps[0].from, std::string(1, '\0'));
        QCOMPARE(s.fileOps[0].wFunc, platform::FO_COPY);
        QCOMPARE(s.fileOps[0].flags, platform::FOF_MULTIDESTFILES);
    }

    // The component keeps the aborted flag the shell wrote and passes it in again on the next
    // call; Execute() does not reset it. The three calls therefore see FALSE, then TRUE, then 5.
    void abortedFlagSurvivesBetweenCalls()
    {
        auto &s = scope->service();
        TKVSHFileOperation op(nullptr);
        op.SetProgressTitle("Brelvox in Action...");
        s.abortedAfterCall = platform::TRUE;
        op.Execute();
        // Neither 0 nor 1, so the third call shows that the value is handed on as it is and not
        // reduced to true or false.
        s.abortedAfterCall = 5;
        op.Execute();
        op.Execute();
        QCOMPARE(s.fileOps[0].abortedOnEntry, platform::FALSE);
        QCOMPARE(s.fileOps[1].abortedOnEntry, platform::TRUE);
        QCOMPARE(s.fileOps[2].abortedOnEntry, 5);
        QCOMPARE(s.fileOps[2].title, "Brelvox in Action...");
        // The lines stay for the next call.
        op.SourceFiles()->Add("A:\\x");
        op.Execute();
        // Two calls with the same line: the fifth record, index 4, proves that the fourth call did
        // not use the lines up. Four characters and two zeros make the 6 bytes.
        op.Execute();
        QCOMPARE(s.fileOps[4].from, std::string("A:\\x\0\0", 6));
    }

    // An exception from the shell passes through Execute() to the caller, and the component's
    // lists stay as they were. The line of 1 MiB makes the buffers large, so one left behind would
    // weigh enough to be noticed by a leak check.
    void buffersGoEvenWhenTheCallThrows()
    {
        auto &s = scope->service();
        TKVSHFileOperation op(nullptr);
        op.SourceFiles()->Add(std::string(1 << 20, 'x'));
        s.duringFileOperation = [] { throw std::runtime_error("shell failed"); };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, op.Execute());
        // The component is still usable, and a later call gets fresh buffers.
        s.duringFileOperation = nullptr;
        // The line is still there, so the new buffer holds its 1 << 20 characters plus its own
        // zero and the final one.
        QCOMPARE(op.Execute(), 0);
        QCOMPARE(s.fileOps.back().from.size(), (1u << 20) + 2);
    }

    // Writes the component as form text, then reads a second one from the written data. The text
    // includes Handle although it still has its default of 0, while the two empty lists do not
    // appear.
    void everyPropertyIsStored()
    {
        TKVSHFileOperation op(nullptr);
        op.setObjectName("foMain");
        op.SetOperation(opDelete);
        op.SetOptions({foNoConfirmation});
        op.SetProgressTitle("Brelvox in Action...");
        const std::string written = vcl::writeFormDescription(vcl::writeComponent(&op));
        const std::string expected = std::string("object foMain: TKVSHFileOperation\n") +
                                     "  Author = '" + settings::FileOpCredit + "'\n" +
                                     "  Operation = opDelete\n"
                                     "  Options = [foNoConfirmation]\n"
                                     "  ProgressTitle = 'Brelvox in Action...'\n"
                                     "  Handle = 0\n"
                                     "end\n";
        // Compares the whole text, so the order of the properties is fixed here as well as their
        // values.
        QCOMPARE(qs(written), qs(expected));

        // Read back into a fresh instance: the stored Options replace the
        // constructor's whole set, and lists come back when they hold lines.
        op.SourceFiles()->Add("A:\\*.*");
        // Written anew, because the description above was made before the source list had a line.
        const vcl::DfmObject d = vcl::writeComponent(&op);
        TKVSHFileOperation back(nullptr);
        QVERIFY(!vcl::readComponent(&back, d));
        QCOMPARE(back.Operation(), opDelete);
        QVERIFY(back.Options() == TKVSetFileOpFlag{foNoConfirmation});
        QCOMPARE(qs(back.ProgressTitle()), "Brelvox in Action...");
        QCOMPARE(back.SourceFiles()->Count(), 1);
        QCOMPARE(qs(back.Author()), settings::FileOpCredit);
    }
};

QTEST_MAIN(tst_KVSHFileOperation)
#include "tst_kvshfileoperation.moc"
