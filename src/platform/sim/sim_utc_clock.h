#pragma once
// A UTC clock for tests that moves only when told. Built on a SimKernel, it follows that
// kernel's clock (its start here plus the kernel's elapsed milliseconds), so the record and the
// monitor see the same simulated time; standing alone, the test moves it with Advance.
#include <cstdint>

#include "platform/sim/sim_kernel.h"
#include "platform/utc_clock.h"

namespace tessarin::sim {

class SimUtcClock : public UtcClock {
public:
    explicit SimUtcClock(std::int64_t startUtcMs) : startMs_(startUtcMs) {}
    // `kernel` must outlive the clock.
    SimUtcClock(std::int64_t startUtcMs, const SimKernel& kernel) : startMs_(startUtcMs), kernel_(&kernel) {}

    std::int64_t NowUtcMs() override {
        return startMs_ + movedMs_ + (kernel_ != nullptr ? static_cast<std::int64_t>(kernel_->ElapsedMs()) : 0);
    }
    void Advance(std::int64_t milliseconds) { movedMs_ += milliseconds; }
    void Set(std::int64_t utcMs) {
        const std::int64_t kernelMs = NowUtcMs() - startMs_ - movedMs_;
        movedMs_ = utcMs - startMs_ - kernelMs;
    }

private:
    std::int64_t startMs_;
    std::int64_t movedMs_ = 0;
    const SimKernel* kernel_ = nullptr;
};

}  // namespace tessarin::sim
