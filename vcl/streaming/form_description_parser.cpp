// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/streaming/form_description.h"

#include <QByteArray>
#include <QString>

#include <cctype>
#include <charconv>
#include <cmath>

namespace vcl {
namespace {

// Deep nesting only comes from damaged input; stop well before the stack does.
constexpr int kMaxDepth = 64;

bool isIdentStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isIdentChar(char c)
{
    // A dot is part of the word, so Font.Height is read as one property name.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// A recursive descent parser in which all methods share one position and one line count. From
// object down to binary, a method that returns false has already recorded an error, so its caller
// just returns false too, until run hands the error out. take and integer record nothing when they
// return false; there the caller decides whether it is an error.
class Parser
{
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    std::variant<DfmObject, DfmError> run()
    {
        DfmObject root;
        if (!object(root, 0))
            return m_error;
        // Only space may follow the root object; a second object is an error.
        skipSpace();
        if (m_pos != m_text.size()) {
            fail("text after the last 'end'");
            return m_error;
        }
        return root;
    }

private:
    bool fail(std::string message)
    {
        // The first error wins, as it is the closest to the cause. Returning false lets callers
        // write return fail(...).
        if (m_error.message.empty())
            m_error = {m_line, std::move(message)};
        return false;
    }

    void skipSpace()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            // Lines are counted only here, so no other method may step over a line break by
            // itself; that is one reason why string stops at one.
            if (c == '\n')
                ++m_line;
            if (!std::isspace(static_cast<unsigned char>(c)))
                break;
            ++m_pos;
        }
    }

    // Skips space first, so even a look ahead may move the position. The end of the text reads as
    // a null character.
    char peek()
    {
        skipSpace();
        return m_pos < m_text.size() ? m_text[m_pos] : '\0';
    }

    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    bool expect(char c) { return take(c) || fail(std::string("expected '") + c + "'"); }

    // Returns an empty string, with nothing but space consumed, when no word starts here.
    std::string ident()
    {
        if (!isIdentStart(peek()))
            return {};
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && isIdentChar(m_text[m_pos]))
            ++m_pos;
        return std::string(m_text.substr(start, m_pos - start));
    }

    std::string peekIdent()
    {
        // Space is skipped before the position is saved, so reading the word again does not count
        // its line breaks twice.
        skipSpace();
        const std::size_t pos = m_pos;
        const int line = m_line;
        std::string word = ident();
        m_pos = pos;
        m_line = line;
        return word;
    }

    // Only word is folded to lower case, so kw must be given in lower case.
    static bool keyword(const std::string &word, std::string_view kw)
    {
        if (word.size() != kw.size())
            return false;
        for (std::size_t i = 0; i < kw.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(word[i])) != kw[i])
                return false;
        return true;
    }

    bool object(DfmObject &out, int depth)
    {
        // The root has depth 0, so 65 levels are read and the next one fails.
        if (depth > kMaxDepth)
            return fail("objects nested too deeply");
        const std::string kind = ident();
        if (!keyword(kind, "object") && !keyword(kind, "inherited") && !keyword(kind, "inline"))
            return fail("expected 'object'");
        // Taken before the name is read, so it is the line of the keyword.
        out.line = m_line;
        out.name = ident();
        if (out.name.empty() || !take(':'))
            return fail("expected 'Name: TClass'");
        out.className = ident();
        if (out.className.empty())
            return fail("expected a class name");
        for (;;) {
            const std::string word = peekIdent();
            // The end of the text also gives an empty word, so a missing 'end' is reported here.
            if (word.empty())
                return fail("expected a property, an object or 'end'");
            if (keyword(word, "end")) {
                ident();
                return true;
            }
            if (keyword(word, "object") || keyword(word, "inherited") || keyword(word, "inline")) {
                // The child is parsed in place. The reference stays valid because the recursion
                // adds only to the child's own lists.
                out.children.emplace_back();
                if (!object(out.children.back(), depth + 1))
                    return false;
                continue;
            }
            DfmProperty p;
            if (!property(p, depth))
                return false;
            out.properties.push_back(std::move(p));
        }
    }

    bool property(DfmProperty &out, int depth)
    {
        skipSpace();
        out.line = m_line;
        out.name = ident();
        return expect('=') && value(out.value, depth);
    }

    bool value(DfmValue &out, int depth)
    {
        // The depth carries on from the enclosing object, so objects, lists and collections share
        // one limit.
        if (depth > kMaxDepth)
            return fail("values nested too deeply");
        // The first character settles the kind, and whatever is left must be a word, such as True
        // or an enumeration member.
        const char c = peek();
        if (c == '\'' || c == '#')
            return string(out);
        if (c == '-' || c == '+' || c == '$' || std::isdigit(static_cast<unsigned char>(c)))
            return number(out);
        if (c == '[')
            return set(out);
        if (c == '(')
            return list(out, depth);
        if (c == '<')
            return collection(out, depth);
        if (c == '{')
            return binary(out);
        out.kind = DfmValue::Ident;
        out.text = ident();
        return !out.text.empty() || fail("expected a value");
    }

    bool string(DfmValue &out)
    {
        out.kind = DfmValue::String;
        std::string bytes;
        // Segments join when they touch ('a'#13#10'b') or stand either side of '+'.
        for (;;) {
            // Looks at the raw character without skipping space, so only touching segments join.
            // In a list, 'a' 'b' is therefore two items, while 'a' + 'b' is one.
            const char c = m_pos < m_text.size() ? m_text[m_pos] : '\0';
            if (c == '\'') {
                ++m_pos;
                for (;;) {
                    if (m_pos >= m_text.size() || m_text[m_pos] == '\n')
                        return fail("unterminated string");
                    const char d = m_text[m_pos++];
                    if (d == '\'') {
                        // A doubled quote stands for one quote: 'it''s' gives it's.
                        if (m_pos < m_text.size() && m_text[m_pos] == '\'') {
                            ++m_pos;
                            bytes += '\'';
                            continue;
                        }
                        break;
                    }
                    bytes += d;
                }
            } else if (c == '#') {
                ++m_pos;
                std::int64_t code = 0;
                // The code may be hexadecimal as well: #$41 and #65 both give A.
                if (!integer(code) || code < 0 || code > 0xFFFF)
                    return fail("bad character code");
                if (code > 255) // a UTF-16 code unit: its 8-bit form in the locale
                    bytes += QString(QChar(char16_t(code))).toLocal8Bit().toStdString();
                else
                    bytes += static_cast<char>(code);
            } else if (peek() == '+') {
                ++m_pos;
                const char n = peek();
                if (n != '\'' && n != '#')
                    return fail("expected a string after '+'");
            } else {
                break;
            }
        }
        out.text = std::move(bytes);
        return true;
    }

    // Reads digits without a sign, in hexadecimal after '$'. tooLarge is set when every digit was
    // valid but the value does not fit, which lets number tell a long float from a malformed
    // number.
    bool integer(std::int64_t &out, bool *tooLarge = nullptr)
    {
        std::size_t start = m_pos;
        int base = 10;
        if (m_pos < m_text.size() && m_text[m_pos] == '$') {
            base = 16;
            start = ++m_pos;
        }
        // Hex digits are taken in both bases, so 12ab fails as a whole instead of being read as 12
        // with ab left over.
        while (m_pos < m_text.size() && std::isxdigit(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
        const auto r = std::from_chars(m_text.data() + start, m_text.data() + m_pos, out, base);
        if (tooLarge)
            *tooLarge = r.ec == std::errc::result_out_of_range && r.ptr == m_text.data() + m_pos;
        return m_pos > start && r.ec == std::errc() && r.ptr == m_text.data() + m_pos;
    }

    bool number(DfmValue &out)
    {
        bool negative = false;
        if (take('-'))
            negative = true;
        else
            take('+');
        skipSpace();
        const std::size_t start = m_pos;
        std::int64_t n = 0;
        bool tooLarge = false;
        const bool whole = integer(n, &tooLarge);
        const bool point = m_pos < m_text.size() && m_text[m_pos] == '.';
        // A float's whole part may exceed the Integer range (the writer's 1e19 is one).
        if (!whole && !(tooLarge && point && m_text[start] != '$'))
            return fail("bad number");
        if (point) {
            ++m_pos;
            while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos])))
                ++m_pos;
            out.kind = DfmValue::Float;
            // Converted from the text and not from n, which holds no value when the whole part was
            // too large. The sign is outside this range, so -1.5 is read as 1.5 and then negated.
            out.real =
                QString::fromLatin1(m_text.data() + start, qsizetype(m_pos - start)).toDouble();
            if (negative)
                out.real = -out.real;
            return std::isfinite(out.real) || fail("bad number");
        }
        out.kind = DfmValue::Integer;
        out.integer = negative ? -n : n;
        return true;
    }

    bool set(DfmValue &out)
    {
        out.kind = DfmValue::Set;
        ++m_pos;
        // An empty set ends here; after this each comma must be followed by a member, so [a,]
        // fails.
        if (take(']'))
            return true;
        do {
            std::string name = ident();
            if (name.empty())
                return fail("expected a set member");
            out.names.push_back(std::move(name));
        } while (take(','));
        return expect(']');
    }

    bool list(DfmValue &out, int depth)
    {
        out.kind = DfmValue::List;
        ++m_pos;
        // Items are separated by space alone, and each may be any kind of value, including another
        // list.
        while (!take(')')) {
            if (m_pos >= m_text.size())
                return fail("unterminated list");
            DfmValue item;
            if (!value(item, depth + 1))
                return false;
            out.items.push_back(std::move(item));
        }
        return true;
    }

    // Reads items of the form "item Width = 50 end", one after another with no separator. An item
    // without properties still adds an empty element, so the count is kept.
    bool collection(DfmValue &out, int depth)
    {
        out.kind = DfmValue::Collection;
        ++m_pos;
        while (!take('>')) {
            if (!keyword(ident(), "item"))
                return fail("expected 'item'");
            std::vector<DfmProperty> element;
            for (;;) {
                const std::string word = peekIdent();
                if (word.empty())
                    return fail("expected a property or 'end'");
                if (keyword(word, "end")) {
                    ident();
                    break;
                }
                DfmProperty p;
                if (!property(p, depth + 1))
                    return false;
                element.push_back(std::move(p));
            }
            out.elements.push_back(std::move(element));
        }
        return true;
    }

    bool binary(DfmValue &out)
    {
        out.kind = DfmValue::Binary;
        ++m_pos;
        std::string hex;
        // take skips space before each digit, so the data may run over several lines.
        while (!take('}')) {
            if (m_pos >= m_text.size() || !std::isxdigit(static_cast<unsigned char>(m_text[m_pos])))
                return fail("bad binary data");
            hex += m_text[m_pos++];
        }
        // fromHex would accept an odd count as if a zero stood in front, shifting every byte. An
        // even one such as 0A1B gives the two bytes 0A and 1B.
        if (hex.size() % 2)
            return fail("odd number of hex digits");
        out.binary = QByteArray::fromHex(QByteArray::fromStdString(hex)).toStdString();
        return true;
    }

    // A view of the caller's text, which must stay alive while the parser runs.
    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
    DfmError m_error;
};

} // namespace

// The returned tree holds copies, so the text may be released afterwards.
std::variant<DfmObject, DfmError> parseFormDescription(std::string_view text)
{
    return Parser(text).run();
}

} // namespace vcl
