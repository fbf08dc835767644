// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runs/wildcard.h"

namespace platform {
namespace {

char foldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Greedy match that backtracks only to the last '*', so a pattern never costs
// more than name length times pattern length.
bool matchesPlain(std::string_view pattern, std::string_view name)
{
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || foldCase(pattern[p]) == foldCase(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool hasWildcard(std::string_view name)
{
    return name.find_first_of("*?") != name.npos;
}

bool matchesWildcard(std::string_view pattern, std::string_view name)
{
    if (matchesPlain(pattern, name))
        return true;
    // "name.*" means any extension, none included: the fallback is only for
    // names that have none, or "*x.*" would take "a.bx".
    if (pattern.ends_with(".*") && name.find('.') == name.npos)
        return matchesPlain(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

} // namespace platform
