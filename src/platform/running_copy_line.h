#pragma once
// A line from a second start to the copy that runs, private to the user, so that the running
// copy can bring its window to the front when the user starts the program again.
#include <functional>

#include "platform/toolkit.h"

namespace tessarin {

class RunningCopyLine {
public:
    virtual ~RunningCopyLine() = default;

    // In the one running copy (it holds the instance lock): from now on, each call of a second
    // start runs `answer` on the loop's thread, as a message to a hidden window of `toolkit`
    // that `notifier` announces; both must outlive the line. Once only. Quietly nothing when
    // the line cannot be opened: a second start then finds nobody to call.
    virtual void Answer(Toolkit& toolkit, ReadNotifier& notifier, std::function<void()> answer) = 0;
    // In a second start: asks the running copy to answer and waits until it has, a few seconds
    // at most. False when no copy answers (none listens, as the headless program does not, or
    // it did not answer in time).
    virtual bool Call() = 0;
};

}  // namespace tessarin
