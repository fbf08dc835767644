// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string>

namespace vcl {

// Byte strings cross to Qt through the locale's 8-bit codec, here and only here.
inline QString toQt(const std::string &s)
{
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string fromQt(const QString &s)
{
    return s.toLocal8Bit().toStdString();
}

} // namespace vcl
