// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/string_list.h"

namespace vcl {

int TStringList::AddObject(std::string s, TObject *object)
{
    m_items.push_back({std::move(s), object});
    return Count() - 1;
}

void TStringList::Insert(int index, std::string s)
{
    if (index < 0 || index > Count())
        index = Count();
    m_items.insert(m_items.begin() + index, {std::move(s), nullptr});
}

void TStringList::Delete(int index)
{
    m_items.at(index); // throws for an index outside the list
    m_items.erase(m_items.begin() + index);
}

} // namespace vcl
