/*
 * Polls every 5 ms for an active modal progress dialog and, once one is found, clicks its button
 * after the set delay.
 */
#include "progress_canceller.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>

namespace testing {

ProgressCanceller::ProgressCanceller(int delay) : m_delay(delay)
{
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
        auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (!dialog || m_pressed)
            return;
        // Set when the click is planned, not when it happens, so later polls do not plan another.
        m_pressed = true;
        // With dialog as the context, the timer is dropped if the dialog is destroyed first.
        QTimer::singleShot(m_delay, dialog, [dialog] {
            if (auto *cancel = dialog->findChild<QPushButton *>())
                cancel->click();
        });
    });
    m_poll.start(5);
}

} // namespace testing
