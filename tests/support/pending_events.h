// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

class QObject;

namespace testing {

// Delivers every event already waiting on this thread, and what those post in
// turn, until a round delivers nothing; a timer that is not due yet stays
// pending. False when the queue never ran dry, which is a fault of its own.
bool deliverPendingEvents();

// The timers running on root and on every object below it: what a handler has
// set up to happen later shows here before it happens.
QList<int> timersBelow(const QObject *root);

} // namespace testing
