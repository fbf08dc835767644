// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaEnum>
#include <QMetaType>
#include <QStringList>

#include <concepts>
#include <cstdint>
#include <initializer_list>

namespace vcl {

// A set of the members of an enumeration: bit n stands for the member of
// ordinal n, held in Bits.
template<typename E, std::unsigned_integral Bits = std::uint32_t> class Set
{
public:
    using Enum = E;
    using Storage = Bits;

    constexpr Set() = default;
    constexpr Set(std::initializer_list<E> members)
    {
        for (E m : members)
            m_bits |= bit(m);
    }

    static constexpr Set fromBits(Bits bits)
    {
        Set s;
        s.m_bits = bits;
        return s;
    }
    constexpr Bits bits() const { return m_bits; }
    constexpr bool contains(E m) const { return (m_bits & bit(m)) != 0; }
    constexpr bool empty() const { return m_bits == 0; }

    constexpr Set operator+(E m) const { return fromBits(m_bits | bit(m)); }
    constexpr Set operator-(E m) const { return fromBits(m_bits & ~bit(m)); }
    constexpr Set operator+(Set other) const { return fromBits(m_bits | other.m_bits); }
    constexpr bool operator==(const Set &) const = default;

private:
    static constexpr Bits bit(E m) { return static_cast<Bits>(Bits{1} << static_cast<int>(m)); }
    Bits m_bits = 0;
};

// Lets the form-description reader and writer turn a set into the names of
// its members and back; E must be a Q_ENUM_NS or Q_ENUM.
template<typename S> void registerSetType()
{
    static const bool registered = [] {
        const QMetaEnum meta = QMetaEnum::fromType<typename S::Enum>();
        QMetaType::registerConverter<QStringList, S>([meta](const QStringList &names) {
            S s;
            for (const QString &n : names) {
                bool ok = false;
                const int v = meta.keyToValue(n.toLatin1().constData(), &ok);
                if (ok)
                    s = s + static_cast<typename S::Enum>(v);
            }
            return s;
        });
        QMetaType::registerConverter<S, QStringList>([meta](const S &s) {
            QStringList names;
            for (int i = 0; i < meta.keyCount(); ++i)
                if (s.contains(static_cast<typename S::Enum>(meta.value(i))))
                    names << QString::fromLatin1(meta.key(i));
            return names;
        });
        return true;
    }();
    (void)registered;
}

} // namespace vcl
