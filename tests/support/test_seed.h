// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace testing {

// The seed of a test's random choices: BRELVOX_TEST_SEED when it is set, so
// a failed run can be repeated, or else a fresh one. Either way it is printed
// with the line that gives it back.
quint32 testSeed();

} // namespace testing
