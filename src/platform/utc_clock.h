#pragma once
// The wall clock in UTC, for what is kept across runs (the line's record): milliseconds since
// 1970-01-01 00:00 UTC. Injected like the kernel, so tests move time themselves.
#include <chrono>
#include <cstdint>

namespace tessarin {

class UtcClock {
public:
    virtual ~UtcClock() = default;
    virtual std::int64_t NowUtcMs() = 0;
};

// The machine's clock: std::chrono's system clock is UTC on every platform we build for.
class SystemUtcClock : public UtcClock {
public:
    std::int64_t NowUtcMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace tessarin
