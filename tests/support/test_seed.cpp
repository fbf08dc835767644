// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_seed.h"

#include <QRandomGenerator>
#include <QtTest>

namespace testing {

quint32 testSeed()
{
    const QByteArray given = qgetenv("BRELVOX_TEST_SEED");
    bool ok = false;
    const quint32 seed =
        given.isEmpty() ? QRandomGenerator::global()->generate() : given.toUInt(&ok, 0);
    // A seed that does not read as a number is a mistake the tester should see,
    // not a silently random run.
    if (!given.isEmpty() && !ok)
        qFatal("BRELVOX_TEST_SEED=%s is not a number", given.constData());
    qInfo("seed %u (BRELVOX_TEST_SEED=%u repeats this run)", seed, seed);
    return seed;
}

} // namespace testing
