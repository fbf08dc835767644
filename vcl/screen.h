// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shell/win_types.h"
#include "vcl/types.h"

#include <QCursor>
#include <QObject>

#include <map>

namespace vcl {

// The screen's cursor table: cursor identifiers to the cursor handles that
// LoadCursorA gave.
class TScreen : public QObject
{
    Q_OBJECT
public:
    // The cursor for an identifier; the default cursor for one the table lacks.
    QCursor Cursors(TCursor id) const;
    // A null handle empties the entry.
    void SetCursors(TCursor id, platform::HCURSOR handle);
    bool HasCursor(TCursor id) const { return m_cursors.count(id) != 0; }

Q_SIGNALS:
    // Controls showing id look it up again, as the VCL does each time the
    // pointer moves over them.
    void CursorChanged(vcl::TCursor id);

private:
    std::map<TCursor, platform::HCURSOR> m_cursors;
};

extern TScreen *const Screen;

} // namespace vcl
