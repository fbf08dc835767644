// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/clean_notice_text.h"

#include <QCoreApplication>
#include <QLocale>

#include <climits>

namespace platform {
namespace {

// Words the notices shown after a Clean and after an Eject, and ties each button to its drive
// through an action key. cleanedNotice writes a key as this prefix plus the drive letter, and
// ejectedBy reads the letter back. Both use this one constant, so a key that was written can be
// recognised when it returns.
const QString EjectKey = QStringLiteral("eject-");

QString driveName(char letter)
{
    return QString(QLatin1Char(letter)) + QLatin1Char(':');
}

// "E: is empty: 1,234 entries deleted, 56.2 MB freed".
QString cleanedLine(const QString &drive, const DriveFigures &figures)
{
    // Tested first, so a drive with no deletions gets this line even if a freed size is known.
    if (figures.deleted == 0)
        return QCoreApplication::translate("CleanNotice", "%1 is empty: nothing was on it")
            .arg(drive);
    // Translations count in int: far more entries than any removable medium holds.
    const int n = figures.deleted > INT_MAX ? INT_MAX : int(figures.deleted);
    const QString entries =
        n == 1 ? QCoreApplication::translate("CleanNotice", "1 entry")
               : QCoreApplication::translate("CleanNotice", "%Ln entries", nullptr, n);
    // An unknown size leaves out the freed part; a known size of zero is still printed.
    if (!figures.bytesFreed)
        return QCoreApplication::translate("CleanNotice", "%1 is empty: %2 deleted")
            .arg(drive, entries);
    // SI units count in thousands: 56,200,000 bytes read as 56.2 MB.
    const QString freed =
        QLocale().formattedDataSize(qint64(*figures.bytesFreed), 1, QLocale::DataSizeSIFormat);
    return QCoreApplication::translate("CleanNotice", "%1 is empty: %2 deleted, %3 freed")
        .arg(drive, entries, freed);
}

} // namespace

DesktopNotifications::Notice cleanedNotice(const std::map<std::string, DriveFigures> &drives,
                                           const std::vector<char> &ejectable)
{
    DesktopNotifications::Notice notice;
    notice.summary = QCoreApplication::translate("CleanNotice", "Clean finished");
    QStringList lines;
    for (const auto &[drive, figures] : drives)
        lines << cleanedLine(QString::fromStdString(drive), figures);
    notice.body = lines.join(QLatin1Char('\n'));
    // With one drive the label is plain "Eject"; with E and F they are "Eject E:" and "Eject F:",
    // under the keys "eject-E" and "eject-F".
    for (const char letter : ejectable)
        notice.actions.append(
            {EjectKey + QLatin1Char(letter),
             ejectable.size() == 1
                 ? QCoreApplication::translate("CleanNotice", "Eject")
                 : QCoreApplication::translate("CleanNotice", "Eject %1").arg(driveName(letter))});
    return notice;
}

std::optional<char> ejectedBy(const QString &key)
{
    // The exact length rejects "eject-" and "eject-EF", and ensures that back() below has a
    // character to read.
    if (key.size() != EjectKey.size() + 1 || !key.startsWith(EjectKey))
        return std::nullopt;
    // A character outside Latin-1 becomes 0 here and fails the range test.
    const char letter = key.back().toLatin1();
    if (letter < 'A' || letter > 'Z')
        return std::nullopt;
    return letter;
}

DesktopNotifications::Notice ejectedNotice(char letter, bool done, const std::string &refusal)
{
    if (done)
        return {QCoreApplication::translate("CleanNotice", "%1 can be removed now")
                    .arg(driveName(letter)),
                {},
                {}};
    return {QCoreApplication::translate("CleanNotice", "%1 was not ejected").arg(driveName(letter)),
            QString::fromLocal8Bit(refusal),
            {}};
}

} // namespace platform
