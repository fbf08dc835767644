// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCursor>
#include <QIcon>

#include <optional>

namespace platform {

// A cursor built into the program, looked up by its resource name without regard
// to case; nullopt for a name the program has no cursor for or a resource that
// does not load.
std::optional<QCursor> loadCursorResource(const char *name);

// The program's icon, drawn at 32x32 and 16x16.
QIcon loadMainIcon();

} // namespace platform
