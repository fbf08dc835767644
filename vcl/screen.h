#pragma once

#include "platform/win_types.h"
#include "vcl/types.h"

#include <QCursor>

#include <map>

namespace vcl {

// The screen's cursor table: cursor identifiers to the cursor handles that
// LoadCursorA gave.
class TScreen
{
public:
    // The cursor for an identifier; the default cursor for one the table lacks.
    QCursor Cursors(TCursor id) const;
    // A null handle empties the entry.
    void SetCursors(TCursor id, platform::HCURSOR handle);
    bool HasCursor(TCursor id) const { return m_cursors.count(id) != 0; }

private:
    std::map<TCursor, platform::HCURSOR> m_cursors;
};

extern TScreen *const Screen;

} // namespace vcl
