// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/file_operation_run.h"

#include <QByteArray>

namespace testing {

// The Clean's file operation through a service on each of `letters`:
// everything at their roots, without a question and, unless `flags` say
// otherwise, without a progress window. Returns its result.
int cleanDrives(platform::Service &service, const QByteArray &letters,
                platform::WORD flags = kQuietFlags);

// The same on one drive.
int cleanDrive(platform::Service &service, char letter, platform::WORD flags = kQuietFlags);

} // namespace testing
