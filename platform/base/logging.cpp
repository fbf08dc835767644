// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/logging.h"

namespace platform {
// Defines the categories the header declares, each enabled from QtInfoMsg up, so debug output
// stays off until a rule enables it.
Q_LOGGING_CATEGORY(lcDrives, "brelvox.platform.drives", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLabels, "brelvox.platform.labels", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUdisks, "brelvox.platform.udisks", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHelp, "brelvox.platform.help", QtInfoMsg)
} // namespace platform
