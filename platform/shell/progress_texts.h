// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shell/win_types.h"
#include "platform/ui/progress_window.h"

#include <QString>
#include <QStringList>

namespace platform {

// The words of a file operation's progress window: a title that names the
// drives it works on ("Deleting from A:, B: and C:"), its count, and where
// its item is ("SUB\X.BIN on B:"). FOF_SIMPLEPROGRESS keeps the caller's
// title, where it gives one, and shows no item.
ProgressTexts progressTexts(const SHFILEOPSTRUCTA &op);

// "A:", "A: and B:", "A:, B: and C:", in the user's language.
QString driveList(const QStringList &drives);

} // namespace platform
