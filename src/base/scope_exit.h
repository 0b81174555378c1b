#pragma once
// Runs a step when the scope ends, on every way out, also when an exception passes: the
// timer switched on again after a dial, a route put back after an upload.
#include <utility>

namespace tessarin {

template <typename F>
class ScopeExit {
public:
    explicit ScopeExit(F step) : step_(std::move(step)) {}
    ~ScopeExit() { step_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F step_;
};

}  // namespace tessarin
