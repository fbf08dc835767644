// SPDX-License-Identifier: GPL-3.0-or-later
// Form descriptions are read when a form is created. Whatever the reader
// accepts, the writer must write so that the reader gets the same tree back.
#include "fuzz_check.h"
#include "vcl/streaming/form_description.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Checks that form descriptions survive a round trip through parser and writer. The fuzz entry
// parses the input, writes the accepted tree, parses that text and compares the two trees with the
// overloads of same. These call one another, since values can hold further values or property
// lists, which is why this one is declared ahead of its definition.
bool same(const std::vector<vcl::DfmProperty> &a, const std::vector<vcl::DfmProperty> &b);

// Line numbers are left out: the writer lays the text out its own way.
bool same(const vcl::DfmValue &a, const vcl::DfmValue &b)
{
    // Sizes are compared before the loops, which index b by a's length.
    if (a.kind != b.kind || a.integer != b.integer || a.text != b.text || a.names != b.names ||
        a.binary != b.binary || a.items.size() != b.items.size() ||
        a.elements.size() != b.elements.size())
        return false;
    // NaN never equals itself, so two NaNs are accepted as the same value; otherwise a correct
    // round trip would fail.
    if (a.real != b.real && !(std::isnan(a.real) && std::isnan(b.real)))
        return false;
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!same(a.items[i], b.items[i]))
            return false;
    }
    for (std::size_t i = 0; i < a.elements.size(); ++i) {
        if (!same(a.elements[i], b.elements[i]))
            return false;
    }
    return true;
}

// Order counts: the same properties in another sequence are a difference.
bool same(const std::vector<vcl::DfmProperty> &a, const std::vector<vcl::DfmProperty> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || !same(a[i].value, b[i].value))
            return false;
    }
    return true;
}

// Recurses through the children in order, so the whole tree below both objects is compared.
bool same(const vcl::DfmObject &a, const vcl::DfmObject &b)
{
    if (a.name != b.name || a.className != b.className || !same(a.properties, b.properties) ||
        a.children.size() != b.children.size())
        return false;
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        if (!same(a.children[i], b.children[i]))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto parsed = vcl::parseFormDescription(text);
    if (const auto *error = std::get_if<vcl::DfmError>(&parsed)) {
        // Rejecting the input is a valid outcome, but the error must carry a message and a line
        // counted from 1.
        FUZZ_CHECK(!error->message.empty());
        FUZZ_CHECK(error->line >= 1);
        return 0;
    }
    const auto &tree = std::get<vcl::DfmObject>(parsed);
    const std::string written = vcl::writeFormDescription(tree);
    const auto reread = vcl::parseFormDescription(written);
    if (const auto *error = std::get_if<vcl::DfmError>(&reread)) {
        // The written text is printed before the abort, because the fuzzer's saved input shows
        // only what went in.
        std::fprintf(stderr, "written text rejected at line %d: %s\n%s\n", error->line,
                     error->message.c_str(), written.c_str());
        std::abort();
    }
    FUZZ_CHECK(same(std::get<vcl::DfmObject>(reread), tree));
    // Writing must also settle after one pass. This catches differences that same lets through,
    // such as 0.0 against -0.0, if the writer spells them differently.
    FUZZ_CHECK(vcl::writeFormDescription(std::get<vcl::DfmObject>(reread)) == written);
    return 0;
}
