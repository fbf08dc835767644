// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/unique_fd.h"
#include "platform/fileops/delete_workers.h"
#include "platform/fileops/filesystem_magic.h"

#include "tests/support/cpu_affinity.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/vfs.h>

using namespace platform;

namespace {

} // namespace

// How many workers a delete gets: what the cores and the filesystem allow,
// and never more than the kernel's locks let gain.
class TestDeleteWorkers : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first, then calls the slot of the same name once for
    // each row it added.
    void countFromCoresAndFilesystem_data();
    void countFromCoresAndFilesystem();
    void countFromTheAffinityMask_data();
    void countFromTheAffinityMask();
};

void TestDeleteWorkers::countFromCoresAndFilesystem_data()
{
    // Column types must match the QFETCH types in the test exactly, hence the casts to qulonglong
    // and the u suffixes on the values.
    QTest::addColumn<qulonglong>("magic");
    QTest::addColumn<unsigned>("cores");
    QTest::addColumn<unsigned>("workers");
    // The ext4 rows expect one worker more than the cores at one and two cores, as many as the
    // cores from three to ten, and 10 from there on.
    QTest::newRow("ext4, one core") << qulonglong(magic::kExt4) << 1u << 2u;
    QTest::newRow("ext4, two cores") << qulonglong(magic::kExt4) << 2u << 3u;
    QTest::newRow("ext4, three cores") << qulonglong(magic::kExt4) << 3u << 3u;
    QTest::newRow("ext4, eight cores") << qulonglong(magic::kExt4) << 8u << 8u;
    QTest::newRow("ext4, nine cores") << qulonglong(magic::kExt4) << 9u << 9u;
    QTest::newRow("ext4, ten cores") << qulonglong(magic::kExt4) << 10u << 10u;
    QTest::newRow("ext4, eleven cores") << qulonglong(magic::kExt4) << 11u << 10u;
    QTest::newRow("ext4, twelve cores") << qulonglong(magic::kExt4) << 12u << 10u;
    QTest::newRow("tmpfs, fifteen cores") << qulonglong(magic::kTmpfs) << 15u << 10u;
    QTest::newRow("tmpfs, sixteen cores") << qulonglong(magic::kTmpfs) << 16u << 10u;
    QTest::newRow("tmpfs, seventeen cores") << qulonglong(magic::kTmpfs) << 17u << 10u;
    QTest::newRow("tmpfs, 256 cores") << qulonglong(magic::kTmpfs) << 256u << 10u;
    // Twelve cores still give FAT a single worker, while FUSE gets the same counts as ext4: 10 for
    // twelve cores and 3 for two.
    QTest::newRow("FAT, twelve cores") << qulonglong(magic::kMsdos) << 12u << 1u;
    QTest::newRow("FUSE, twelve cores") << qulonglong(magic::kFuse) << 12u << 10u;
    QTest::newRow("FUSE, two cores") << qulonglong(magic::kFuse) << 2u << 3u;
}

void TestDeleteWorkers::countFromCoresAndFilesystem()
{
    QFETCH(qulonglong, magic);
    QFETCH(unsigned, cores);
    QFETCH(unsigned, workers);
    // The core count is passed in, so even the 256-core row runs on any machine.
    QCOMPARE(deleteWorkersOn(magic, cores), workers);
}

void TestDeleteWorkers::countFromTheAffinityMask_data()
{
    QTest::addColumn<int>("cores");
    QTest::addColumn<unsigned>("workers");
    // Only the masks this machine can give: the rule itself is pinned above
    // for any count of cores.
    const struct
    {
        int cores;
        unsigned workers;
    } rows[] = {{1, 2u}, {2, 3u}, {3, 3u}, {9, 9u}, {12, 10u}};
    // With four cores allowed, the rows for 1, 2 and 3 are added and those for 9 and 12 are left
    // out.
    for (const auto &row : rows)
        if (testing::allowedCores() >= row.cores)
            QTest::addRow("%d cores", row.cores) << row.cores << row.workers;
}

// The mask taskset or a cgroup gives the process, on a filesystem that takes
// unlinks side by side.
void TestDeleteWorkers::countFromTheAffinityMask()
{
    QFETCH(int, cores);
    QFETCH(unsigned, workers);
    const QTemporaryDir dir(QStringLiteral("/dev/shm/brelvox-workers-XXXXXX"));
    QVERIFY(dir.isValid());
    const UniqueFd fd(
        ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct statfs fs = {};
    QVERIFY(fd.valid() && ::fstatfs(fd.get(), &fs) == 0);
    // The expected counts hold only if the directory really is on tmpfs, so this is checked first.
    QCOMPARE(qulonglong(fs.f_type), qulonglong(magic::kTmpfs));

    // A named object lasts to the end of the function, so it is still alive for both comparisons
    // below.
    const testing::OnCores mask(cores);
    QVERIFY(mask.ok());
    // Checking the core count before the workers tells a wrong mask from a wrong rule: for twelve
    // cores, 12 here and then 10.
    QCOMPARE(usableCores(), unsigned(cores));
    QCOMPARE(deleteWorkersFor(fd.get()), workers);
}

QTEST_MAIN(TestDeleteWorkers)
#include "tst_delete_workers.moc"
