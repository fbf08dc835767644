// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/made_defaults.h"

#include <QTest>

using namespace platform;

namespace {

// A file made with permission bits ASKED that came out with mode GOT and the
// owner UID:GID, from "ASKED>GOT UID:GID" (octal modes).
struct Sample
{
    mode_t asked;
    struct statx st;
};

Sample sample(const QString &spec)
{
    const QStringList parts = spec.split(' ');
    const QStringList modes = parts[0].split('>');
    const QStringList ids = parts[1].split(':');
    Sample s{static_cast<mode_t>(modes[0].toUInt(nullptr, 8)), {}};
    s.st.stx_mode = static_cast<std::uint16_t>(S_IFREG | modes[1].toUInt(nullptr, 8));
    s.st.stx_uid = ids[0].toUInt();
    s.st.stx_gid = ids[1].toUInt();
    return s;
}

QString text(const std::optional<EntryOwnership> &o, bool withMode)
{
    if (!o)
        return "none";
    const QString ids = QString("%1:%2").arg(o->uid).arg(o->gid);
    return withMode ? QString::number(o->mode, 8).rightJustified(4, '0') + ' ' + ids : ids;
}

} // namespace

class TestMadeDefaults : public QObject
{
    Q_OBJECT

private slots:
    void tellsOnlyWhatFilesShowed_data();
    void tellsOnlyWhatFilesShowed();
};

void TestMadeDefaults::tellsOnlyWhatFilesShowed_data()
{
    QTest::addColumn<QStringList>("samples");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("made");  // "MODE UID:GID" or "none"
    QTest::addColumn<QString>("owner"); // "UID:GID" or "none"

    QTest::newRow("nothing seen tells nothing") << QStringList{} << "0644"
                                                << "none"
                                                << "none";
    QTest::newRow("bits asked for before are told") << QStringList{"0644>0640 0:5"} << "0604"
                                                    << "0600 0:5"
                                                    << "0:5";
    QTest::newRow("a bit never asked for is not guessed") << QStringList{"0600>0600 0:0"} << "0644"
                                                          << "none"
                                                          << "0:0";
    QTest::newRow("what several files showed adds up")
        << QStringList{"0600>0600 7:7", "0055>0050 7:7"} << "0655"
        << "0650 7:7"
        << "7:7";
    QTest::newRow("a bit the system adds stops all telling")
        << QStringList{"0644>0755 0:0"} << "0644"
        << "none"
        << "none";
    QTest::newRow("a set-id bit nobody asked for stops all telling")
        << QStringList{"0755>2755 0:0"} << "0755"
        << "none"
        << "none";
    QTest::newRow("a bit kept once and dropped once stops all telling")
        << QStringList{"0644>0644 0:0", "0640>0600 0:0"} << "0600"
        << "none"
        << "none";
    QTest::newRow("another owner stops all telling")
        << QStringList{"0644>0644 0:0", "0644>0644 0:5"} << "0644"
        << "none"
        << "none";
    QTest::newRow("and it stays stopped") << QStringList{"0644>0755 0:0", "0644>0644 0:0"} << "0644"
                                          << "none"
                                          << "none";
}

// Each file made in a folder shows its owner, and which of the bits asked
// for the system kept; nothing is told that a file has not shown, and a file
// that fits no such pattern leaves every question to a look at the file.
void TestMadeDefaults::tellsOnlyWhatFilesShowed()
{
    QFETCH(QStringList, samples);
    QFETCH(QString, asked);
    QFETCH(QString, made);
    QFETCH(QString, owner);

    MadeDefaults defaults;
    for (const QString &spec : samples) {
        const Sample s = sample(spec);
        defaults.learn(s.asked, s.st);
    }
    QCOMPARE(text(defaults.made(static_cast<mode_t>(asked.toUInt(nullptr, 8))), true), made);
    QCOMPARE(text(defaults.owner(), false), owner);
    QCOMPARE(defaults.learning(), owner != "none" || samples.isEmpty());
}

QTEST_GUILESS_MAIN(TestMadeDefaults)
#include "tst_made_defaults.moc"
