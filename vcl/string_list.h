// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vcl/types.h"

#include <string>
#include <vector>

namespace vcl {

// An ordered, unsorted list of byte strings, each with an attached object
// that the list does not own.
class TStringList
{
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    const std::string &operator[](int index) const { return m_items.at(index).text; }
    TObject *Objects(int index) const { return m_items.at(index).object; }

    int Add(std::string s) { return AddObject(std::move(s), nullptr); }
    int AddObject(std::string s, TObject *object);
    void Insert(int index, std::string s);
    void Delete(int index);
    void Clear() { m_items.clear(); }
    // Replaces the lines and their objects by copies of source's.
    void Assign(const TStringList &source) { m_items = source.m_items; }

private:
    struct Item
    {
        std::string text;
        TObject *object = nullptr;
    };
    std::vector<Item> m_items;
};

} // namespace vcl

Q_DECLARE_METATYPE(vcl::TStringList *)
