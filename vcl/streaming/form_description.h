// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vcl {

// A form description in its text form, as a tree:
//   object Name: TClass
//     Property = value
//     object Child: TClass ... end
//   end
struct DfmProperty;

struct DfmValue
{
    enum Kind { Integer, Float, String, Ident, Set, List, Collection, Binary };
    Kind kind = Integer;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;                               // String bytes or Ident
    std::vector<std::string> names;                 // Set members
    std::vector<DfmValue> items;                    // List
    std::vector<std::vector<DfmProperty>> elements; // Collection items
    std::string binary;                             // Binary bytes
};

struct DfmProperty
{
    std::string name; // may hold dots: "Font.Height"
    DfmValue value;
    int line = 0;
};

struct DfmObject
{
    std::string name;
    std::string className;
    std::vector<DfmProperty> properties;
    std::vector<DfmObject> children;
    int line = 0;
};

struct DfmError
{
    int line = 0;
    std::string message;
};

std::variant<DfmObject, DfmError> parseFormDescription(std::string_view text);

// The text form of a tree, as parseFormDescription reads it.
std::string writeFormDescription(const DfmObject &object);

} // namespace vcl
