#include "platform/win32/pumping_wait.h"

#include <windows.h>

#include <exception>
#include <thread>

namespace tessarin::win32 {

void RunWhilePumping(const std::function<void()>& call) {
    RunWhilePumping(call, {}, {});
}

void RunWhilePumping(const std::function<void()>& call, const std::function<bool()>& stopRequested,
                     const std::function<void()>& stop) {
    bool stopped = false;
    auto stopIfAsked = [&](bool always) {
        if (stopped || !stop || !(always || (stopRequested && stopRequested()))) return;
        stopped = true;
        stop();
    };
    HANDLE done = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (done == nullptr) {
        call();  // no event to wait on: the wait then blocks, as the call itself would
        return;
    }
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
        ::SetEvent(done);
    });
    bool quit = false;
    int quitCode = 0;
    while (!quit && ::MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG message;
        while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Not ours to take: the loop that waits for it gets it back once the call is
                // over, which the end of the loop cuts short where it can.
                quit = true;
                quitCode = static_cast<int>(message.wParam);
                stopIfAsked(true);
                ::WaitForSingleObject(done, INFINITE);
                break;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        }
        stopIfAsked(false);
    }
    if (quit) ::PostQuitMessage(quitCode);
    worker.join();
    ::CloseHandle(done);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tessarin::win32
