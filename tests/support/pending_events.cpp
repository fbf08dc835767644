// SPDX-License-Identifier: GPL-3.0-or-later
#include "pending_events.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <algorithm>

namespace testing {

namespace {

// Installed on the application object, it sees events before their receivers do; returning false
// lets each one go on to its receiver.
class DeliveryCounter : public QObject
{
public:
    int delivered = 0;

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        ++delivered;
        return false;
    }
};

} // namespace

// The count starts at zero each round, so the loop ends after the first round in which nothing was
// delivered. If round 1000 still delivers something, the loop gives up with a count above zero and
// the result is false.
bool deliverPendingEvents()
{
    // Far more rounds than any chain of handlers posting to one another needs.
    constexpr int kRounds = 1000;
    DeliveryCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    int round = 0;
    do {
        counter.delivered = 0;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } while (counter.delivered > 0 && ++round < kRounds);
    QCoreApplication::instance()->removeEventFilter(&counter);
    return counter.delivered == 0;
}

// findChildren leaves out root itself, so root is put in the list first. The ids are sorted so
// that two results can be compared directly. The dispatcher is that of the calling thread.
QList<int> timersBelow(const QObject *root)
{
    QList<int> ids;
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QList<const QObject *> objects{root};
    for (const QObject *child : root->findChildren<QObject *>())
        objects << child;
    for (const QObject *object : objects)
        for (const auto &timer : dispatcher->registeredTimers(const_cast<QObject *>(object)))
            ids << timer.timerId;
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace testing
