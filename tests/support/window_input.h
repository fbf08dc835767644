// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <Qt>

class QWidget;

namespace testing {

// Input as the window system gives it: queued for the widget's window and
// taken by the next event loop that takes user input, as a person's click or
// key press is, where QTest's own delivers it to the widget on the spot.

// A left click in the middle of `widget`.
void queueClick(QWidget *widget);
// A press and release of `key` for the widget that has the focus in `widget`'s window.
void queueKey(QWidget *widget, Qt::Key key);

} // namespace testing
