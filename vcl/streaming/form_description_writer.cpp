// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/streaming/form_description.h"

#include <QByteArray>
#include <QLocale>

namespace vcl {
namespace {

// Turns a DfmObject tree into form description text. writeFormDescription starts writeObject at
// column 0, which writes an object's properties and then its children, two columns deeper.
// writeProperties and writeValue call each other, because a collection element is itself a list of
// properties. The functions append to one string, and indent is the column of the line a value
// began on, so nested lines are placed relative to it.
void writeString(std::string &out, const std::string &s)
{
    // The loop below would write nothing here and leave the property without a value.
    if (s.empty()) {
        out += "''";
        return;
    }
    bool quoted = false;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        // Control characters stand outside the quotes as decimal codes: a, line feed, b becomes
        // 'a'#10'b'. The unsigned copy keeps bytes above 127 from comparing as negative and
        // landing here.
        if (c < 32) {
            if (quoted)
                out += '\'';
            quoted = false;
            out += '#' + std::to_string(c);
            continue;
        }
        if (!quoted)
            out += '\'';
        quoted = true;
        out += ch;
        // A quote inside the text is doubled, so it's becomes 'it''s'.
        if (ch == '\'')
            out += '\'';
    }
    if (quoted)
        out += '\'';
}

void writeProperties(std::string &out, const std::vector<DfmProperty> &props, int indent);

void writeValue(std::string &out, const DfmValue &v, int indent)
{
    switch (v.kind) {
    case DfmValue::Integer:
        out += std::to_string(v.integer);
        break;
    case DfmValue::Float: {
        // The reader takes no exponent, and reads a number without a point as an Integer.
        QByteArray number = QByteArray::number(v.real, 'f', QLocale::FloatingPointShortest);
        if (!number.contains('.'))
            number += ".0";
        out += number.toStdString();
        break;
    }
    case DfmValue::String:
        writeString(out, v.text);
        break;
    case DfmValue::Ident:
        out += v.text;
        break;
    case DfmValue::Set:
        out += '[';
        for (std::size_t i = 0; i < v.names.size(); ++i)
            out += (i ? ", " : "") + v.names[i];
        out += ']';
        break;
    case DfmValue::List:
        out += '(';
        for (const DfmValue &item : v.items) {
            out += '\n' + std::string(indent + 2, ' ');
            writeValue(out, item, indent + 2);
        }
        out += ')';
        break;
    case DfmValue::Collection:
        out += '<';
        for (const auto &element : v.elements) {
            // The element's properties each end with a line break, so "end" starts on a line of
            // its own.
            out += '\n' + std::string(indent + 2, ' ') + "item\n";
            writeProperties(out, element, indent + 4);
            out += std::string(indent + 2, ' ') + "end";
        }
        out += '>';
        break;
    case DfmValue::Binary:
        // Two hex digits for each byte: the bytes 10 and 255 give {0AFF}.
        out += '{' + QByteArray::fromStdString(v.binary).toHex().toUpper().toStdString() + '}';
        break;
    }
}

void writeProperties(std::string &out, const std::vector<DfmProperty> &props, int indent)
{
    for (const DfmProperty &p : props) {
        out += std::string(indent, ' ') + p.name + " = ";
        writeValue(out, p.value, indent);
        out += '\n';
    }
}

void writeObject(std::string &out, const DfmObject &o, int indent)
{
    out += std::string(indent, ' ') + "object " + o.name + ": " + o.className + '\n';
    writeProperties(out, o.properties, indent + 2);
    for (const DfmObject &child : o.children)
        writeObject(out, child, indent + 2);
    out += std::string(indent, ' ') + "end\n";
}

} // namespace

std::string writeFormDescription(const DfmObject &object)
{
    std::string out;
    writeObject(out, object, 0);
    return out;
}

} // namespace vcl
