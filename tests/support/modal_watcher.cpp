// SPDX-License-Identifier: GPL-3.0-or-later
#include "modal_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

namespace testing {

// A box opened with exec() blocks code but runs an event loop of its own, and the timer fires
// inside that loop; the click then ends the box and lets code go on. Boxes that follow one another
// are each met by a later tick.
QList<MessageBoxWatcher::Seen> MessageBoxWatcher::run(const std::function<void()> &code)
{
    QList<Seen> seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        Seen s{box->windowTitle(), box->text(),        box->icon(), {},
               box->isModal(),     box->detailedText()};
        // The box's answers; "Show Details..." only unfolds the details.
        QList<QAbstractButton *> answers;
        for (QAbstractButton *b : box->buttons())
            if (box->standardButton(b) != QMessageBox::NoButton)
                answers << b;
        for (QAbstractButton *b : answers)
            s.buttons << b->text();
        // Stored before onShown runs and before the click, while the box is still up.
        seen << s;
        if (onShown)
            onShown(s);
        answers.value(0)->click();
    });
    poll.start();
    code();
    return seen;
}

} // namespace testing
