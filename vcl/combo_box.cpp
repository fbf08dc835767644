// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/combo_box.h"

#include "vcl/text.h"

namespace vcl {

// Forwards the item list to the Qt combo box, converting strings on the way, and maps the VCL
// style to Qt's editable flag.
int TComboBoxItems::Add(const std::string &s)
{
    m_box->addItem(toQt(s));
    // Items are appended, so the third one added returns 2.
    return m_box->count() - 1;
}

void TComboBoxItems::Insert(int index, const std::string &s)
{
    m_box->insertItem(index, toQt(s));
}

int TComboBoxItems::Count() const
{
    return m_box->count();
}

std::string TComboBoxItems::operator[](int index) const
{
    return fromQt(m_box->itemText(index));
}

void TComboBoxItems::Clear()
{
    m_box->clear();
}

TComboBox::TComboBox(QObject *AOwner) : QComboBox(parentWidgetFor(AOwner)), TControl(this)
{
    // Qt's combo box starts without an edit field, which csDropDown needs.
    SetStyle(csDropDown);
}

void TComboBox::SetStyle(TComboBoxStyle style)
{
    m_style = style;
    setEditable(style != csDropDownList);
}

} // namespace vcl
