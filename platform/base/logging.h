// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The platform layer's messages, by area. Warnings show by default; the rest
// is turned on for a report with QT_LOGGING_RULES="brelvox.*.debug=true".
namespace platform {
Q_DECLARE_LOGGING_CATEGORY(lcDrives) // brelvox.platform.drives
Q_DECLARE_LOGGING_CATEGORY(lcLabels) // brelvox.platform.labels
Q_DECLARE_LOGGING_CATEGORY(lcUdisks) // brelvox.platform.udisks: what udisks2 refused
Q_DECLARE_LOGGING_CATEGORY(lcHelp)   // brelvox.platform.help
} // namespace platform
