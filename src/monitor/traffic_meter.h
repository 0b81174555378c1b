#pragma once
// The traffic meter: the bytes that came in and went out on the Internet interface since the
// previous reading, added to the totals, shown with the current rates and told to the record.
// The meter refers to the state, the platform, the view and the record; MainForm keeps them
// alive longer than the meter.
#include <cstdint>
#include <optional>

#include "platform/main_view.h"
#include "platform/platform.h"
#include "record/recorder.h"
#include "state/monitor_state.h"

namespace tessarin {

class TrafficMeter {
public:
    TrafficMeter(MonitorState& state, Platform& platform, MainView& view, Recorder& recorder);

    // One reading of the interface counters: the difference to the previous one is added to
    // the totals and shown; the first reading after a new baseline only becomes the baseline.
    void UpdateTraffic();
    // Forgets the previous reading, so the next one counts nothing (a new connection).
    void StartNewBaseline();
    // The totals on their captions.
    void ShowTotals();

private:
    MonitorState& state_;
    Platform& platform_;
    MainView& view_;
    Recorder& recorder_;
    // The interface whose counters the previous readings are, once one was stored.
    std::optional<std::uint32_t> meteredIfIndex_;
};

}  // namespace tessarin
