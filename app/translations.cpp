// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

namespace {

// Loads Qt's translation and then the program's into the running application, which has to exist
// by then: it owns each translator that loads, and one that fails is deleted at once.
Q_LOGGING_CATEGORY(lcTranslations, "brelvox.app.translations", QtInfoMsg)

bool install(const QLocale &locale, const QString &name, const QString &dir)
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, name, QStringLiteral("_"), dir) &&
        QCoreApplication::installTranslator(translator)) {
        qCDebug(lcTranslations) << "loaded" << translator->filePath();
        return true;
    }
    qCDebug(lcTranslations) << "no" << name << "translation for" << locale.uiLanguages() << "in"
                            << dir;
    delete translator;
    return false;
}

} // namespace

bool installTranslations(const QLocale &locale)
{
    install(locale, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // Qt asks the translator installed last first, so the program's own texts take precedence over
    // Qt's.
    return install(locale, QStringLiteral("brelvox"), QStringLiteral(":/i18n"));
}
