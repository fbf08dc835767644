// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"

#include <QString>

#include <optional>

namespace testing {

// The letter a table gives the device node, if any.
inline std::optional<char> letterOf(const platform::DriveTable &table, const QString &device)
{
    for (char c = 'A'; c <= 'Z'; ++c)
        if (const auto d = table.drive(c); d && QString::fromStdString(d->device) == device)
            return c;
    return std::nullopt;
}

} // namespace testing
