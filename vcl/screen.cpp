// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/screen.h"

#include "platform/shell/service.h"

namespace vcl {
namespace {
// Keeps the one cursor table, reached through Screen, and turns a stored handle into a QCursor
// only when asked.
TScreen theScreen;
}

TScreen *const Screen = &theScreen;

QCursor TScreen::Cursors(TCursor id) const
{
    const auto it = m_cursors.find(id);
    // An entry whose handle is not found also gives the arrow.
    if (it != m_cursors.end())
        if (const QCursor *c = platform::handles().cursors.find(it->second))
            return *c;
    return QCursor(Qt::ArrowCursor);
}

void TScreen::SetCursors(TCursor id, platform::HCURSOR handle)
{
    if (handle == 0)
        m_cursors.erase(id);
    else
        m_cursors[id] = handle;
    // Emitted after the change, so slots see the new entry.
    Q_EMIT CursorChanged(id);
}

} // namespace vcl
