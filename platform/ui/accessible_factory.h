// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>

namespace platform {

// Installs an accessible-interface factory once per process, however often
// it is asked: each widget that needs one asks before it exists.
template<QAccessible::InterfaceFactory Factory> void installAccessibleFactoryOnce()
{
    static const bool installed = (QAccessible::installFactory(Factory), true);
    Q_UNUSED(installed);
}

} // namespace platform
