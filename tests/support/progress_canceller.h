#pragma once

#include <QTimer>

namespace testing {

// For as long as it lives, presses Cancel in the progress window `delay` ms
// after the window appears, once.
class ProgressCanceller
{
public:
    explicit ProgressCanceller(int delay);

    bool pressed() const { return m_pressed; }

private:
    QTimer m_poll;
    int m_delay;
    bool m_pressed = false;
};

} // namespace testing
