// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vcl/font.h"
#include "vcl/types.h"

#include <QByteArray>
#include <QVariant>
#include <QWidget>

namespace vcl {

// What every VCL control has beyond its Qt widget: bounds in its parent's
// client area, alignment, tab order, its own font or its parent's, and a
// cursor from the screen's cursor table. A control class derives from its
// Qt widget first and from this second.
class TControl
{
public:
    explicit TControl(QWidget *self);
    virtual ~TControl();

    QWidget *Widget() const { return m_self; }

    int Left() const { return m_self->x(); }
    int Top() const { return m_self->y(); }
    int Width() const { return m_self->width(); }
    int Height() const { return m_self->height(); }
    void SetBounds(int left, int top, int width, int height);

    TAlign Align() const { return m_align; }
    void SetAlign(TAlign align);
    int TabOrder() const { return m_tabOrder; }
    void SetTabOrder(int order) { m_tabOrder = order; }

    TFont *Font() const { return m_font; }
    bool ParentFont() const { return m_parentFont; }
    void SetParentFont(bool parentFont);
    // A parent's font reaches the controls that take their parent's.
    void ParentFontChanged(const TFont &parentFont);

    TCursor Cursor() const { return m_cursor; }
    void SetCursor(TCursor cursor);

    bool Enabled() const { return m_self->isEnabled(); }
    void SetEnabled(bool enabled) { m_self->setEnabled(enabled); }

    // The stored properties of TControl, by name, for the form-description reader.
    bool SetStoredProperty(const QByteArray &name, const QVariant &value);

    // Keeps an aligned control against its edge of the parent.
    void Realign();

protected:
    // The font or its colour changed: the widget shows it.
    virtual void FontChanged();
    // Controls with a caption that sizes them follow it.
    virtual void AdjustSize() {}

private:
    QWidget *m_self;
    TFont *m_font;
    bool m_parentFont = true;
    bool m_syncingFont = false;
    TAlign m_align = alNone;
    int m_tabOrder = -1;
    TCursor m_cursor = crDefault;
    QMetaObject::Connection m_cursorWatch;
};

// The widget that a control owned by owner lies in: a form's client area, or
// the owner itself when it is a widget.
QWidget *parentWidgetFor(QObject *owner);

} // namespace vcl
