// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/label.h"

#include "vcl/menu.h"
#include "vcl/text.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

namespace vcl {

std::optional<TMouseButton> mouseButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return mbLeft;
    case Qt::RightButton:
        return mbRight;
    case Qt::MiddleButton:
        return mbMiddle;
    default: // the VCL knows no other buttons
        return std::nullopt;
    }
}

TShiftState shiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    TShiftState s;
    if (modifiers & Qt::ShiftModifier)
        s = s + ssShift;
    if (modifiers & Qt::AltModifier)
        s = s + ssAlt;
    if (modifiers & Qt::ControlModifier)
        s = s + ssCtrl;
    if (buttons & Qt::LeftButton)
        s = s + ssLeft;
    if (buttons & Qt::RightButton)
        s = s + ssRight;
    if (buttons & Qt::MiddleButton)
        s = s + ssMiddle;
    return s;
}

TLabel::TLabel(QObject *AOwner) : QLabel(parentWidgetFor(AOwner)), TControl(this)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetTransparent(false); // a label paints its background unless told not to
}

TLabel::~TLabel() = default;

void TLabel::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    AdjustSize();
}

void TLabel::SetCaption(const std::string &caption)
{
    m_caption = caption;
    setText(toQt(caption));
    AdjustSize();
}

void TLabel::AdjustSize()
{
    if (m_autoSize)
        resize(sizeHint());
}

void TLabel::Click()
{
    if (m_onClick)
        m_onClick(this);
}

void TLabel::MouseDown(TMouseButton, TShiftState, int, int) {}
void TLabel::MouseUp(TMouseButton, TShiftState, int, int) {}

// Qt tells every widget under the pointer itself, so there is nothing to pass
// on to the parent here; descendants add their own effect around these.
void TLabel::CMMouseEnter() {}
void TLabel::CMMouseLeave() {}

void TLabel::mousePressEvent(QMouseEvent *event)
{
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        m_clickPending = true;
    const QPoint p = event->position().toPoint();
    if (const auto button = mouseButton(event->button()))
        MouseDown(*button, shiftState(event->modifiers(), event->buttons()), p.x(), p.y());
}

void TLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    // QWidget's own handler would run mousePressEvent, and so MouseDown, twice.
    QLabel::mousePressEvent(event);
    // The second press of a double click: its release is no click.
    m_clickPending = false;
    const QPoint p = event->position().toPoint();
    if (const auto button = mouseButton(event->button()))
        MouseDown(*button, shiftState(event->modifiers(), event->buttons()) + ssDouble, p.x(),
                  p.y());
}

void TLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton && std::exchange(m_clickPending, false) &&
        rect().contains(p))
        Click();
    if (const auto button = mouseButton(event->button()))
        MouseUp(*button, shiftState(event->modifiers(), event->buttons()), p.x(), p.y());
}

void TLabel::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    CMMouseEnter();
}

void TLabel::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    CMMouseLeave();
}

void TLabel::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_popupMenu) {
        QLabel::contextMenuEvent(event);
        return;
    }
    m_popupMenu->Popup(event->globalPos().x(), event->globalPos().y());
}

} // namespace vcl
