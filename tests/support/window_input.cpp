// SPDX-License-Identifier: GPL-3.0-or-later
#include "window_input.h"

#include <QWidget>
#include <QWindow>

#include <qpa/qwindowsysteminterface.h>

namespace testing {

using Queued = QWindowSystemInterface::AsynchronousDelivery;

// Puts mouse and key events into Qt's window system queue, so both functions return before the
// widget has seen anything and the caller must then run an event loop. The widget's top-level
// window must already have its native window, as windowHandle() is null before that.
void queueClick(QWidget *widget)
{
    QWindow *window = widget->window()->windowHandle();
    const QPointF at = widget->mapTo(widget->window(), widget->rect().center());
    const QPointF global = window->mapToGlobal(at.toPoint());
    QWindowSystemInterface::handleMouseEvent<Queued>(window, at, global, Qt::LeftButton,
                                                     Qt::LeftButton, QEvent::MouseButtonPress);
    // The buttons still held come first, then the one that changed: after the release none is
    // down, yet the left one caused the event.
    QWindowSystemInterface::handleMouseEvent<Queued>(window, at, global, Qt::NoButton,
                                                     Qt::LeftButton, QEvent::MouseButtonRelease);
}

void queueKey(QWidget *widget, Qt::Key key)
{
    QWindow *window = widget->window()->windowHandle();
    QWindowSystemInterface::handleKeyEvent<Queued>(window, QEvent::KeyPress, key, Qt::NoModifier);
    QWindowSystemInterface::handleKeyEvent<Queued>(window, QEvent::KeyRelease, key, Qt::NoModifier);
}

} // namespace testing
