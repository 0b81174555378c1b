#pragma once
// The line to the running copy on Linux: a Unix stream socket beside the instance lock, in the
// private runtime folder (linux_kernel.h), so no other user can reach or replace it; the
// listener also checks each caller's user. A connection is the call; the running copy answers
// with one byte once it has run its answer, and closes.
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/running_copy_line.h"

namespace tessarin::linux_platform {

class RunningCopySocket : public RunningCopyLine {
public:
    // The socket `name`.socket in this user's runtime folder.
    explicit RunningCopySocket(const std::string& name);
    // The socket at a path of the test's own.
    struct PathForTesting {
        std::string path;
    };
    explicit RunningCopySocket(PathForTesting path) : path_(std::move(path.path)) {}
    // Stops answering and removes the socket this copy made.
    ~RunningCopySocket() override;
    RunningCopySocket(const RunningCopySocket&) = delete;
    RunningCopySocket& operator=(const RunningCopySocket&) = delete;

    void Answer(Toolkit& toolkit, ReadNotifier& notifier, std::function<void()> answer) override;
    bool Call() override;

    const std::string& Path() const { return path_; }

private:
    void AnswerWaitingCalls();

    std::string path_;  // empty: no runtime folder, nothing to listen on or call
    int listener_ = -1;
    ino_t boundInode_ = 0;  // the socket file this copy made, the one it removes at the end
    Toolkit* toolkit_ = nullptr;
    ReadNotifier* notifier_ = nullptr;
    WindowHandle window_ = 0;
    std::function<void()> answer_;
};

}  // namespace tessarin::linux_platform
