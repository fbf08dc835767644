// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vcl/control.h"

#include <QLabel>
#include <QPointer>

#include <optional>
#include <string>

namespace vcl {

class TPopupMenu;

// A text label. Mouse input arrives as the VCL delivers it: a press runs
// MouseDown; a release runs Click first when press and release were both on
// the label, then MouseUp; the second press of a double click runs
// MouseDown with ssDouble, and its release no Click.
class TLabel : public QLabel, public TControl
{
    Q_OBJECT
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(std::string Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QWidget *FocusControl READ FocusControl WRITE SetFocusControl)
    Q_PROPERTY(vcl::TPopupMenu *PopupMenu READ PopupMenu WRITE SetPopupMenu)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
    Q_PROPERTY(vcl::TNotifyEvent OnClick READ OnClick WRITE SetOnClick)
public:
    Q_INVOKABLE explicit TLabel(QObject *AOwner);
    ~TLabel() override;

    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);
    const std::string &Caption() const { return m_caption; }
    void SetCaption(const std::string &caption);
    QWidget *FocusControl() const { return buddy(); }
    void SetFocusControl(QWidget *control) { setBuddy(control); }
    TPopupMenu *PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(TPopupMenu *menu) { m_popupMenu = menu; }
    bool Transparent() const { return !autoFillBackground(); }
    void SetTransparent(bool transparent) { setAutoFillBackground(!transparent); }
    const TNotifyEvent &OnClick() const { return m_onClick; }
    void SetOnClick(TNotifyEvent handler) { m_onClick = std::move(handler); }

protected:
    virtual void Click();
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    // The pointer came over the label, or left it.
    virtual void CMMouseEnter();
    virtual void CMMouseLeave();

    void AdjustSize() override;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool m_autoSize = true;
    std::string m_caption;
    QPointer<TPopupMenu> m_popupMenu;
    TNotifyEvent m_onClick;
    bool m_clickPending = false;
};

// The VCL's view of a Qt mouse event.
// No value for a button the VCL does not know.
std::optional<TMouseButton> mouseButton(Qt::MouseButton button);
TShiftState shiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

} // namespace vcl
