// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

namespace testing {

// Answers the message boxes that a piece of code opens while it runs: each is
// looked at (what it says, while it is up) and closed with its first button.
class MessageBoxWatcher
{
public:
    struct Seen
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
        bool modal;
        QString details; // the detailed text, shown on request
    };

    // Runs just before a box is closed, while it is still up.
    std::function<void(const Seen &)> onShown;

    // Runs code, answering boxes until it returns.
    QList<Seen> run(const std::function<void()> &code);
};

} // namespace testing
