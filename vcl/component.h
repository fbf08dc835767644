// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vcl/types.h"

#include <QObject>

namespace vcl {

// A non-visual component: its owner (the QObject parent) frees it, and its
// published properties are Qt properties that form descriptions set by name.
class TComponent : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TComponent(QObject *AOwner) : QObject(AOwner) {}

    QObject *Owner() const { return parent(); }
};

} // namespace vcl
