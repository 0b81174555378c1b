#include "monitor/traffic_meter.h"

#include <cmath>

#include "monitor/window_texts.h"

namespace tessarin {

namespace {

// Bytes per second, taking the configured interval as the time between two readings;
// rounded to the nearest integer, ties to the even one.
std::int64_t Rate(std::uint32_t intervalMs, std::int32_t bytes) {
    if (intervalMs == 0) return 0;  // such a timer never fires
    const long double perSecond = 1000.0L / static_cast<long double>(intervalMs);
    return static_cast<std::int64_t>(std::nearbyint(perSecond * static_cast<long double>(bytes)));
}

// The difference of two readings of a 32-bit counter that wraps.
std::int32_t CounterDelta(std::uint32_t now, std::int64_t previous) {
    return static_cast<std::int32_t>(now - static_cast<std::uint32_t>(previous));
}

}  // namespace

TrafficMeter::TrafficMeter(MonitorState& state, Platform& platform, MainView& view)
    : state_(state), platform_(platform), view_(view) {}

void TrafficMeter::StartNewBaseline() {
    state_.LastInOctets = -1;
    state_.LastOutOctets = -1;
}

void TrafficMeter::ShowTotals() {
    view_.SetCaption(Caption::BytesIn, BytesCaption(state_.IncomingTraffic));
    view_.SetCaption(Caption::BytesOut, BytesCaption(state_.OutgoingTraffic));
}

void TrafficMeter::UpdateTraffic() {
    MonitorState& s = state_;
    // Another interface (a link recreated between two ticks gets a new index) has counters of
    // its own: its first reading is a baseline, not a difference to the old one's.
    if (meteredIfIndex_ && *meteredIfIndex_ != s.InternetIfIndex) StartNewBaseline();
    MIB_IFROW row;
    row.dwIndex = s.InternetIfIndex;
    // A failed reading (the interface went with the connection) holds no counters: it
    // reaches neither the totals nor the previous readings.
    if (platform_.ipHelper.GetIfEntry(row) != kErrorSuccess) return;

    if (s.LastInOctets >= 0 && s.LastOutOctets >= 0) {
        std::int32_t dIn = CounterDelta(row.dwInOctets, s.LastInOctets);
        std::int32_t dOut = CounterDelta(row.dwOutOctets, s.LastOutOctets);
        // A counter that went back was restarted, not wrapped: its reading becomes the new
        // baseline and adds nothing. Each direction is judged on its own, so the other one's
        // bytes still count.
        const bool inValid = dIn >= 0;
        const bool outValid = dOut >= 0;
        if (!inValid) dIn = 0;
        if (!outValid) dOut = 0;
        if (inValid || outValid) {
            s.OutgoingTraffic += dOut;
            s.IncomingTraffic += dIn;
            ShowTotals();
            const std::int64_t rIn = Rate(s.IntervalDuration, dIn);
            const std::int64_t rOut = Rate(s.IntervalDuration, dOut);
            view_.SetGaugeProgress(Gauge::In, rIn * 8);
            view_.SetGaugeProgress(Gauge::Out, rOut * 8);
            view_.SetCaption(Caption::RateIn, RateCaption(rIn));
            view_.SetCaption(Caption::RateOut, RateCaption(rOut));
        }
    }
    s.LastInOctets = row.dwInOctets;
    s.LastOutOctets = row.dwOutOctets;
    meteredIfIndex_ = row.dwIndex;
}

}  // namespace tessarin
