#pragma once
// A window's toolkit as a wait of the Linux layer sees it: each pass of its messages is
// counted, and after `closeAfter` passes a close is pending (-1: never).
#include "platform/sim/sim_kernel.h"
#include "platform/sim/sim_toolkit.h"

namespace tessarin::testing_netns {

class CountingToolkit : public sim::SimToolkit {
public:
    CountingToolkit(sim::SimKernel& kernel, int closeAfter) : sim::SimToolkit(kernel), closeAfter_(closeAfter) {}
    void ProcessMessages() override { ++passes; }
    bool CloseRequested() const override { return closeAfter_ >= 0 && passes >= closeAfter_; }
    int passes = 0;

private:
    int closeAfter_;
};

}  // namespace tessarin::testing_netns
