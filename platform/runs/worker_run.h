// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace platform {

// Runs `work` on a worker thread while the calling UI thread waits in a local
// event loop, as the shell's own modal progress loop does: windows repaint,
// timers run and the progress window's Cancel answers even while the worker
// is stuck in a system call on a stalled device. Until `inputWindowUp` says
// that the modal progress window is showing, input waits as it would for a
// call that blocks, so nothing can start a second run meanwhile.
void runOnWorker(const std::function<void()> &work, const std::function<bool()> &inputWindowUp);

// Runs `question` on the UI thread, where windows may be shown, and waits for
// its end; called on the UI thread, it simply runs it.
void onUiThread(const std::function<void()> &question);

template<typename Answer> Answer askOnUiThread(const std::function<Answer()> &question)
{
    Answer answer{};
    onUiThread([&] { answer = question(); });
    return answer;
}

} // namespace platform
