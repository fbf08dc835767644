/*
 * Folds case and decomposes accented characters in a UTF-8 name, so that names differing just in
 * those give one key.
 */
#include "platform/folded_name.h"

#include <QString>
#include <QStringDecoder>

namespace platform {

std::string foldedName(std::string_view name)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
    if (!utf8.hasError())
        return text.toCaseFolded().normalized(QString::NormalizationForm_D).toStdString();
    // Not valid UTF-8: ASCII letters fold, other bytes stay.
    std::string lowered(name);
    for (char &c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

} // namespace platform
