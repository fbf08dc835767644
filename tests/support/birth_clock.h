// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace testing {

// Returns once the clock that new files take their birth time from has moved
// past the birth time of path, so that whatever is made from now on is born
// later than it. False when path has no birth time, or the clock stands still
// for seconds.
bool waitUntilBornLaterThan(const std::string &path);

} // namespace testing
