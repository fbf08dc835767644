// SPDX-License-Identifier: GPL-3.0-or-later
// The wildcard decides which names on a drive a delete takes. It is checked
// against a plain table-driven matcher written from the rules in wildcard.h.
#include "fuzz_check.h"
#include "platform/runs/wildcard.h"

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// match[i][j]: the first i bytes of the pattern match the first j of the name.
bool referencePlain(std::string_view p, std::string_view n)
{
    std::vector<std::vector<bool>> match(p.size() + 1, std::vector<bool>(n.size() + 1));
    match[0][0] = true;
    for (std::size_t i = 1; i <= p.size(); ++i) {
        for (std::size_t j = 0; j <= n.size(); ++j) {
            if (p[i - 1] == '*')
                match[i][j] = match[i - 1][j] || (j > 0 && match[i][j - 1]);
            else if (j > 0 && (p[i - 1] == '?' || lower(p[i - 1]) == lower(n[j - 1])))
                match[i][j] = match[i - 1][j - 1];
        }
    }
    return match[p.size()][n.size()];
}

// A trailing ".*" also takes a name without any extension.
bool reference(std::string_view p, std::string_view n)
{
    if (referencePlain(p, n))
        return true;
    return p.ends_with(".*") && n.find('.') == std::string_view::npos &&
           referencePlain(p.substr(0, p.size() - 2), n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The reference costs pattern times name; names on disk are short anyway.
    if (size > 600)
        return 0;
    FuzzedDataProvider input(data, size);
    const std::string pattern = input.ConsumeRandomLengthString(300);
    const std::string name = input.ConsumeRemainingBytesAsString();

    FUZZ_CHECK(platform::matchesWildcard(pattern, name) == reference(pattern, name));
    FUZZ_CHECK(platform::matchesWildcard("*", name));
    FUZZ_CHECK(platform::matchesWildcard("*.*", name));
    // '*' and '?' also stand for themselves, so every name matches itself.
    FUZZ_CHECK(platform::matchesWildcard(name, name));
    FUZZ_CHECK(platform::hasWildcard(pattern) ==
               (pattern.find('*') != std::string::npos || pattern.find('?') != std::string::npos));
    return 0;
}
