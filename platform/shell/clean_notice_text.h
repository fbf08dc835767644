// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/runs/run_request.h"
#include "platform/shell/desktop_notifications.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What the desktop is told of a Clean that succeeded, in the user's language
// and the locale's digits: a line per drive ("E:", with what the run took
// off it), and an Eject for each of `ejectable`.
DesktopNotifications::Notice cleanedNotice(const std::map<std::string, DriveFigures> &drives,
                                           const std::vector<char> &ejectable);

// The drive an action of cleanedNotice ejects; none for any other key.
std::optional<char> ejectedBy(const QString &key);

// What became of an Eject: done, or why not (`refusal`, for a person).
DesktopNotifications::Notice ejectedNotice(char letter, bool done, const std::string &refusal);

} // namespace platform
