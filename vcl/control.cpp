// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/control.h"

#include "vcl/form.h"
#include "vcl/screen.h"

#include <QMetaEnum>

namespace vcl {

// Gives a Qt widget the VCL's bounds, alignment, font and cursor by acting on m_self. Stored
// properties arrive by name in SetStoredProperty, which hands them to the setters or straight to
// the widget. A change in the TFont leads to FontChanged, which passes it on to the widget. Screen
// has to exist before a control is made, as the constructor connects to its signal.
TControl::TControl(QWidget *self) : m_self(self), m_font(new TFont(self))
{
    QObject::connect(m_font, &TFont::changed, self, [this] {
        // A direct change gives the control its own font; a copy from the parent must not, so
        // ParentFontChanged sets the flag around it.
        if (!m_syncingFont)
            m_parentFont = false;
        FontChanged();
    });
    m_cursorWatch = QObject::connect(Screen, &TScreen::CursorChanged, self, [this](TCursor id) {
        if (id == m_cursor)
            m_self->setCursor(Screen->Cursors(id));
    });
}

TControl::~TControl()
{
    // TControl is destroyed before the QWidget that the connection depends on, so a cursor change
    // in between would reach a dead object.
    QObject::disconnect(m_cursorWatch);
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    m_self->setGeometry(left, top, width, height);
}

void TControl::SetAlign(TAlign align)
{
    m_align = align;
    Realign();
}

void TControl::Realign()
{
    const QWidget *parent = m_self->parentWidget();
    if (!parent || m_align == alNone)
        return;
    const QRect area = parent->rect();
    // The control keeps its size across the edge: one 20 high with alBottom in a 300 by 200 parent
    // gets (0, 180, 300, 20).
    QRect r = m_self->geometry();
    switch (m_align) {
    case alTop:
        r = QRect(0, 0, area.width(), r.height());
        break;
    case alBottom:
        r = QRect(0, area.height() - r.height(), area.width(), r.height());
        break;
    case alLeft:
        r = QRect(0, 0, r.width(), area.height());
        break;
    case alRight:
        r = QRect(area.width() - r.width(), 0, r.width(), area.height());
        break;
    case alClient:
        r = area;
        break;
    case alNone:
        break;
    }
    m_self->setGeometry(r);
}

void TControl::SetParentFont(bool parentFont)
{
    m_parentFont = parentFont;
    // Its own font shows now, even one no stored value has changed.
    m_self->setFont(parentFont ? QFont() : m_font->toQFont());
}

void TControl::ParentFontChanged(const TFont &parentFont)
{
    if (!m_parentFont)
        return;
    m_syncingFont = true;
    m_font->Assign(parentFont);
    m_syncingFont = false;
}

void TControl::SetCursor(TCursor cursor)
{
    m_cursor = cursor;
    m_self->setCursor(Screen->Cursors(cursor));
}

void TControl::FontChanged()
{
    // With the parent's font, the widget's own is left unset and Qt's inheritance supplies it; the
    // colour is set either way.
    if (!m_parentFont)
        m_self->setFont(m_font->toQFont());
    QPalette palette = m_self->palette();
    const QColor color = toQColor(m_font->Color());
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    m_self->setPalette(palette);
    // Comes last, so that an override measures the text in the new font.
    AdjustSize();
}

bool TControl::SetStoredProperty(const QByteArray &name, const QVariant &value)
{
    const int n = value.toInt();
    if (name == "Left")
        m_self->move(n, m_self->y());
    else if (name == "Top")
        m_self->move(m_self->x(), n);
    else if (name == "Width")
        m_self->resize(n, m_self->height());
    else if (name == "Height")
        m_self->resize(m_self->width(), n);
    else if (name == "TabOrder")
        SetTabOrder(n);
    else if (name == "ParentFont")
        SetParentFont(value.toBool());
    else if (name == "Cursor")
        SetCursor(n);
    else if (name == "Align")
        SetAlign(static_cast<TAlign>(
            QMetaEnum::fromType<TAlign>().keyToValue(value.toString().toLatin1().constData())));
    else if (name == "Enabled")
        SetEnabled(value.toBool());
    else if (name == "Visible")
        m_self->setVisible(value.toBool());
    else
        return false;
    return true;
}

QWidget *parentWidgetFor(QObject *owner)
{
    // Tested first because a form is itself a QWidget and would otherwise be returned instead of
    // its client area. A null owner gives null.
    if (auto *form = qobject_cast<TForm *>(owner))
        return form->ClientArea();
    return qobject_cast<QWidget *>(owner);
}

} // namespace vcl
