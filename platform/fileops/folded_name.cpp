// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/folded_name.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>

namespace platform {

namespace {

std::string asciiLowered(std::string_view name)
{
    std::string lowered(name);
    // Only the bytes A to Z change, whatever the locale, so bytes of 0x80 and above pass through
    // untouched.
    for (char &c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

} // namespace

std::string foldedName(std::string_view name)
{
    // Most names are ASCII, whose folding is lowering.
    if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; }))
        return asciiLowered(name);
    // Stateless makes a sequence cut off at the end of the name an error instead of input held for
    // a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
    // Composed "É" and "E" plus a combining accent both end as "e" plus that accent.
    if (!utf8.hasError())
        return text.toCaseFolded().normalized(QString::NormalizationForm_D).toStdString();
    return asciiLowered(name);
}

} // namespace platform
