#include "platform/linux/running_copy_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/linux_kernel.h"
#include "platform/linux/unique_fd.h"

namespace tessarin::linux_platform {

namespace {

constexpr std::uint32_t kCallWaiting = kWmUser + 1;
constexpr char kAnswered = '+';
// How long a second start waits for the running copy's answer: long enough for a loop busy
// with a tick, short enough that the started copy never seems to hang.
constexpr int kAnswerWaitMs = 3000;

// False when the path does not fit a socket address.
bool AddressOf(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The other end belongs to this process's user.
bool SameUser(int fd) {
    ucred peer {};
    socklen_t length = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

}  // namespace

RunningCopySocket::RunningCopySocket(const std::string& name) {
    const std::string folder = RuntimeDirectory();
    if (!folder.empty()) path_ = folder + "/" + name + ".socket";
}

RunningCopySocket::~RunningCopySocket() {
    if (listener_ < 0) return;
    notifier_->Unwatch(listener_);
    toolkit_->DeallocateHWnd(window_);
    close(listener_);
    // Only the file this copy made: a copy started after this one let go of the instance lock
    // may have made its own already.
    struct stat info {};
    if (lstat(path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_ino == boundInode_) {
        unlink(path_.c_str());
    }
}

void RunningCopySocket::Answer(Toolkit& toolkit, ReadNotifier& notifier, std::function<void()> answer) {
    sockaddr_un address {};
    if (listener_ >= 0 || !AddressOf(path_, address)) return;
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) return;
    // A socket left by a copy that ended without removing it (a crash): this copy holds the
    // instance lock, so no other one answers there.
    unlink(path_.c_str());
    // The folder is the user's alone; the socket file is too, whatever the umask.
    const mode_t previous = umask(0077);
    const bool bound = bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    umask(previous);
    struct stat info {};
    if (!bound || listen(fd.Get(), 8) != 0 || lstat(path_.c_str(), &info) != 0) return;
    boundInode_ = info.st_ino;
    listener_ = fd.Release();
    toolkit_ = &toolkit;
    notifier_ = &notifier;
    answer_ = std::move(answer);
    window_ = toolkit.AllocateHWnd([this](Message& message) {
        if (message.msg == kCallWaiting) AnswerWaitingCalls();
    });
    notifier.WatchReadable(listener_, window_, kCallWaiting);
}

void RunningCopySocket::AnswerWaitingCalls() {
    while (true) {
        UniqueFd call(accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!call.Valid()) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;  // EAGAIN: none waits any more
        }
        if (!SameUser(call.Get())) continue;
        answer_();
        // The caller may have gone already: no SIGPIPE, and nothing to do about it.
        (void)send(call.Get(), &kAnswered, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    notifier_->Rearm(listener_);
}

bool RunningCopySocket::Call() {
    sockaddr_un address {};
    if (!AddressOf(path_, address)) return false;
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) return false;
    // A copy that stopped accepting, its queue full, would hold the connect for good.
    const timeval limit {kAnswerWaitMs / 1000, 0};
    setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // ENOENT or ECONNREFUSED: nobody listens (the copy that runs has no window to show).
    if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
    if (!SameUser(fd.Get())) return false;
    pollfd wait {fd.Get(), POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&wait, 1, kAnswerWaitMs);
    } while (ready < 0 && errno == EINTR);
    char answer = 0;
    return ready > 0 && recv(fd.Get(), &answer, 1, 0) == 1 && answer == kAnswered;
}

}  // namespace tessarin::linux_platform
