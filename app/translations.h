// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>

// Installs into the running application the program's translation for locale,
// and Qt's own for the texts of its standard buttons and boxes. A locale
// without a translation (C, English) leaves every text as it is written.
// Returns whether the program's own translation was found.
bool installTranslations(const QLocale &locale);
