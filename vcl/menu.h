// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vcl/component.h"

#include <QAction>
#include <QMenu>

#include <memory>
#include <string>
#include <vector>

namespace vcl {

// A menu command, a submenu (when it has items) or, with the caption "-", a
// separator. Its owner frees it; the menu it is added to only lists it.
class TMenuItem : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(std::string Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(vcl::TNotifyEvent OnClick READ OnClick WRITE SetOnClick)
public:
    Q_INVOKABLE explicit TMenuItem(QObject *AOwner);
    ~TMenuItem() override;

    const std::string &Caption() const { return m_caption; }
    void SetCaption(const std::string &caption);
    bool Enabled() const { return m_action->isEnabled(); }
    void SetEnabled(bool enabled) { m_action->setEnabled(enabled); }
    const TNotifyEvent &OnClick() const { return m_onClick; }
    void SetOnClick(TNotifyEvent handler) { m_onClick = std::move(handler); }

    void Add(TMenuItem *item);
    int Count() const { return static_cast<int>(m_items.size()); }
    TMenuItem *Items(int index) const { return m_items.at(index); }
    TMenuItem *Parent() const { return m_parent; }

    virtual void Click();

    // The Qt action that shows this item in a menu bar or menu.
    QAction *Action() const { return m_action; }

    Q_INVOKABLE void AddChildComponent(QObject *child);

private:
    void remove(TMenuItem *item);

    std::string m_caption;
    TNotifyEvent m_onClick;
    QAction *m_action;
    std::unique_ptr<QMenu> m_submenu;
    std::vector<TMenuItem *> m_items;
    TMenuItem *m_parent = nullptr;
};

class TMenu : public TComponent
{
    Q_OBJECT
public:
    explicit TMenu(QObject *AOwner);

    TMenuItem *Items() const { return m_items; }

    Q_INVOKABLE void AddChildComponent(QObject *child);

private:
    TMenuItem *m_items;
};

// The menu bar of the form whose Menu it is.
class TMainMenu : public TMenu
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TMainMenu(QObject *AOwner) : TMenu(AOwner) {}
};

class TPopupMenu : public TMenu
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TPopupMenu(QObject *AOwner) : TMenu(AOwner) {}

    // Shows the menu at a screen position and returns when it is closed.
    virtual void Popup(int X, int Y);
};

} // namespace vcl
