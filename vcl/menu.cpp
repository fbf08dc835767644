// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/menu.h"

#include "vcl/text.h"

#include <algorithm>

namespace vcl {

// Builds menus out of Qt actions: each item owns one action, and triggering it runs Click, which
// calls the handler when one is set. The first child gives an item a submenu, and from then on the
// item list and the submenu's actions change together in Add and remove. A menu is a root item
// whose children are the entries shown.
TMenuItem::TMenuItem(QObject *AOwner) : TComponent(AOwner), m_action(new QAction(this))
{
    connect(m_action, &QAction::triggered, this, [this] { Click(); });
}

TMenuItem::~TMenuItem()
{
    // Parent and children hold raw pointers to each other, so both links are cut here, whichever
    // side is destroyed first.
    if (m_parent)
        m_parent->remove(this);
    for (TMenuItem *item : m_items)
        item->m_parent = nullptr;
}

void TMenuItem::SetCaption(const std::string &caption)
{
    m_caption = caption;
    const bool separator = caption == "-";
    m_action->setSeparator(separator);
    // A separator with a text is drawn as a titled section, a full item high.
    m_action->setText(separator ? QString() : toQt(caption));
}

void TMenuItem::Add(TMenuItem *item)
{
    // An item is listed by one parent at a time; adding it again to the same one moves it to the
    // end.
    if (item->m_parent)
        item->m_parent->remove(item);
    item->m_parent = this;
    m_items.push_back(item);
    if (!m_submenu) {
        m_submenu = std::make_unique<QMenu>();
        m_action->setMenu(m_submenu.get());
    }
    m_submenu->addAction(item->Action());
}

void TMenuItem::remove(TMenuItem *item)
{
    m_items.erase(std::remove(m_items.begin(), m_items.end(), item), m_items.end());
    if (m_submenu)
        m_submenu->removeAction(item->Action());
}

void TMenuItem::Click()
{
    if (m_onClick)
        m_onClick(this);
}

void TMenuItem::AddChildComponent(QObject *child)
{
    if (auto *item = qobject_cast<TMenuItem *>(child))
        Add(item);
}

TMenu::TMenu(QObject *AOwner) : TComponent(AOwner), m_items(new TMenuItem(this)) {}

void TMenu::AddChildComponent(QObject *child)
{
    if (auto *item = qobject_cast<TMenuItem *>(child))
        m_items->Add(item);
}

void TPopupMenu::Popup(int X, int Y)
{
    // The temporary menu only borrows the actions, which stay with their items.
    QMenu menu;
    for (int i = 0; i < Items()->Count(); ++i)
        menu.addAction(Items()->Items(i)->Action());
    menu.exec(QPoint(X, Y));
}

} // namespace vcl
