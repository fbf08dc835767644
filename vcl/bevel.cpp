// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/bevel.h"
#include "vcl/accessible_roles.h"

#include <QPainter>

namespace vcl {
namespace {

// Before the widget exists, so that its accessible object is a bevel's.
QWidget *withAccessibleRoles(QObject *owner)
{
    installAccessibleRoles();
    return parentWidgetFor(owner);
}

} // namespace

TBevel::TBevel(QObject *AOwner) : QWidget(withAccessibleRoles(AOwner)), TControl(this)
{
    // Mouse events pass through to whatever lies beneath, so a bevel laid over other controls does
    // not take their clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBevel::SetShape(TBevelShape shape)
{
    m_shape = shape;
    // The shape is read afresh in paintEvent, so a queued repaint is enough to show the change.
    update();
}

void TBevel::SetStyle(TBevelStyle style)
{
    m_style = style;
    update();
}

void TBevel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    // A lowered edge is dark above and left, light below and right.
    const QColor first = m_style == bsLowered ? shadow : light;
    // The second colour is the opposite of the first, so a raised bevel runs the same drawing code
    // with light and shadow swapped.
    const QColor second = m_style == bsLowered ? light : shadow;
    const QRect r = rect().adjusted(0, 0, -1, -1);

    auto line = [&p](const QColor &c, int x1, int y1, int x2, int y2) {
        p.setPen(c);
        p.drawLine(x1, y1, x2, y2);
    };
    switch (m_shape) {
    case bsBox:
        line(first, r.left(), r.top(), r.right(), r.top());
        line(first, r.left(), r.top(), r.left(), r.bottom());
        line(second, r.left(), r.bottom(), r.right(), r.bottom());
        line(second, r.right(), r.top(), r.right(), r.bottom());
        break;
    case bsFrame: // an etched frame: two boxes one pixel apart
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and
        // height. In a 100 by 50 widget the first box covers columns 0 to 98 and rows 0 to 48, the
        // second columns 1 to 99 and rows 1 to 49; where they cross, the second colour wins.
        p.setPen(first);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(second);
        p.drawRect(r.adjusted(1, 1, 0, 0));
        break;
    case bsTopLine:
        line(first, 0, 0, width(), 0);
        line(second, 0, 1, width(), 1);
        break;
    case bsBottomLine:
        // The pair takes the last two rows: 18 and 19 in a widget 20 pixels high.
        line(first, 0, height() - 2, width(), height() - 2);
        line(second, 0, height() - 1, width(), height() - 1);
        break;
    case bsLeftLine:
        line(first, 0, 0, 0, height());
        line(second, 1, 0, 1, height());
        break;
    case bsRightLine:
        line(first, width() - 2, 0, width() - 2, height());
        line(second, width() - 1, 0, width() - 1, height());
        break;
    // Paints nothing; the widget merely takes up room.
    case bsSpacer:
        break;
    }
}

} // namespace vcl
