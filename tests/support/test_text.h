// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string>

// Byte strings shown as Qt text, so QCOMPARE can print them.
inline QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}
