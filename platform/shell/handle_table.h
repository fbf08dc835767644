// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace platform {

// Hands out small, never reused 32-bit handles for values of one kind; 0 is
// the null handle. The callers hold the integers, the table holds the values.
template<typename T> class HandleTable
{
public:
    std::uint32_t add(T value)
    {
        const std::uint32_t h = ++m_last;
        m_values.emplace(h, std::move(value));
        return h;
    }
    bool remove(std::uint32_t h) { return m_values.erase(h) == 1; }
    const T *find(std::uint32_t h) const
    {
        const auto it = m_values.find(h);
        return it == m_values.end() ? nullptr : &it->second;
    }
    std::size_t size() const { return m_values.size(); }

private:
    std::map<std::uint32_t, T> m_values;
    std::uint32_t m_last = 0;
};

} // namespace platform
