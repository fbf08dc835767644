// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <string>

namespace platform::udisks {

// udisks2 sends device names and mount points as NUL-terminated byte strings.
QByteArray bytestring(const QVariant &value);
QList<QByteArray> bytestrings(const QVariant &value);

// The names a device given as a node, a preferred name or a link goes by:
// as given, and what it resolves to.
QList<QByteArray> deviceNames(const std::string &device);

// Whether a Block object's properties name one of `names`.
bool namesDevice(const QVariantMap &block, const QList<QByteArray> &names);

// An object path property; "/" where there is none.
QString objectPath(const QVariant &value);

} // namespace platform::udisks
