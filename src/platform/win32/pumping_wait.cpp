#include "platform/win32/pumping_wait.h"

#include <windows.h>

#include <exception>
#include <memory>
#include <thread>

namespace tessarin::win32 {

namespace {

// What the helper thread owns with the caller: the last of them to let go closes the event.
struct Job {
    std::function<void()> call;
    HANDLE done = nullptr;
    std::exception_ptr failure;
    ~Job() {
        if (done != nullptr) ::CloseHandle(done);
    }
};

}  // namespace

void RunWhilePumping(const std::function<void()>& call) {
    RunWhilePumping(call, {}, {}, std::chrono::milliseconds(0));
}

bool RunWhilePumping(std::function<void()> call, const std::function<bool()>& stopRequested,
                     const std::function<void()>& stop, std::chrono::milliseconds grace) {
    auto job = std::make_shared<Job>();
    job->call = std::move(call);
    job->done = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (job->done == nullptr) {
        job->call();  // no event to wait on: the wait then blocks, as the call itself would
        return true;
    }
    std::thread worker([job] {
        try {
            job->call();
        } catch (...) {
            job->failure = std::current_exception();
        }
        ::SetEvent(job->done);
    });
    bool stopped = false;
    DWORD stoppedAt = 0;
    auto stopIfAsked = [&](bool always) {
        if (stopped || !stop || !(always || (stopRequested && stopRequested()))) return;
        stopped = true;
        stoppedAt = ::GetTickCount();
        stop();
    };
    // How long the wait may still last: for ever, or what is left of the grace once stopped.
    auto rest = [&]() -> DWORD {
        if (!stopped) return INFINITE;
        const DWORD spent = ::GetTickCount() - stoppedAt;
        const auto allowed = static_cast<DWORD>(grace.count());
        return spent >= allowed ? 0 : allowed - spent;
    };
    bool quit = false;
    int quitCode = 0;
    bool finished = false;
    while (!quit) {
        const DWORD woken = ::MsgWaitForMultipleObjects(1, &job->done, FALSE, rest(), QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0) {
            finished = true;
            break;
        }
        if (woken == WAIT_TIMEOUT || woken == WAIT_FAILED) break;
        MSG message;
        while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Not ours to take: the loop that waits for it gets it back once the call is
                // over, which the end of the loop cuts short where it can.
                quit = true;
                quitCode = static_cast<int>(message.wParam);
                stopIfAsked(true);
                finished = ::WaitForSingleObject(job->done, rest()) == WAIT_OBJECT_0;
                break;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        }
        stopIfAsked(false);
    }
    if (quit) ::PostQuitMessage(quitCode);
    if (!finished) {
        worker.detach();  // it ends by itself; `job` stays alive for it
        return false;
    }
    worker.join();
    if (job->failure) std::rethrow_exception(job->failure);
    return true;
}

}  // namespace tessarin::win32
