// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vcl/control.h"

#include <QComboBox>

#include <string>

namespace vcl {

// Presents a Qt combo box through the VCL's Items, ItemIndex and Style. The item list holds no
// strings of its own: it works on the box it points to, so both views agree.
class TComboBox;

// The items of a combo box, as the VCL's Items list gives them.
class TComboBoxItems
{
public:
    explicit TComboBoxItems(TComboBox *box) : m_box(box) {}
    int Add(const std::string &s);
    void Insert(int index, const std::string &s);
    int Count() const;
    std::string operator[](int index) const;
    void Clear();

private:
    // Not owned; the list is a member of this box and lives as long as it does.
    TComboBox *m_box;
};

class TComboBox : public QComboBox, public TControl
{
    Q_OBJECT
    Q_PROPERTY(int ItemHeight READ ItemHeight WRITE SetItemHeight)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex STORED false)
    Q_PROPERTY(vcl::TComboBoxStyle Style READ Style WRITE SetStyle)
public:
    Q_INVOKABLE explicit TComboBox(QObject *AOwner);

    TComboBoxItems *Items() { return &m_items; }
    int ItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int height) { m_itemHeight = height; }
    // Is -1 when no item is selected.
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int index) { setCurrentIndex(index); }
    TComboBoxStyle Style() const { return m_style; }
    void SetStyle(TComboBoxStyle style);

private:
    // The list just stores the pointer here, so passing this before the box is fully built is in
    // order.
    TComboBoxItems m_items{this};
    int m_itemHeight = 16;
    TComboBoxStyle m_style = csDropDown;
};

} // namespace vcl
