// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shell/win_types.h"

#include <QByteArrayList>

namespace platform {
class Service;
}

namespace testing {

// The shell's delete of `names` through a service, without a question and,
// unless `flags` say otherwise, without a progress window. Returns its result.
int deleteNames(platform::Service &service, const QByteArrayList &names,
                platform::WORD flags = platform::FOF_NOCONFIRMATION | platform::FOF_SILENT);

// The Clean's file operation on each of `letters`: everything at their roots.
int cleanDrives(platform::Service &service, const QByteArray &letters,
                platform::WORD flags = platform::FOF_NOCONFIRMATION | platform::FOF_SILENT);

// The same on one drive.
int cleanDrive(platform::Service &service, char letter);

} // namespace testing
