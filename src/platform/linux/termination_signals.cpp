#include "platform/linux/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace tessarin::linux_platform {

namespace {

int pipeEnds[2] = {-1, -1};

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(pipeEnds[1], &byte, 1);
    errno = saved;
}

}  // namespace

int TerminationSignalDescriptor() {
    if (pipeEnds[0] >= 0) return pipeEnds[0];
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal, &action, nullptr);
    return pipeEnds[0];
}

void DrainTerminationSignals() {
    char buffer[64];
    while (pipeEnds[0] >= 0 && read(pipeEnds[0], buffer, sizeof buffer) > 0) {
    }
}

void IgnoreBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace tessarin::linux_platform
