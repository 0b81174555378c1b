#include "monitor/traffic_meter.h"

#include <cmath>
#include <optional>

#include "monitor/window_texts.h"

namespace tessarin {

namespace {

// Bytes per second, taking the configured interval as the time between two readings;
// rounded to the nearest integer, ties to the even one.
std::int64_t Rate(std::uint32_t intervalMs, std::int64_t bytes) {
    if (intervalMs == 0) return 0;  // such a timer never fires
    const long double perSecond = 1000.0L / static_cast<long double>(intervalMs);
    return static_cast<std::int64_t>(std::nearbyint(perSecond * static_cast<long double>(bytes)));
}

// The bytes between two readings of a 64-bit counter, which does not wrap in any lifetime of
// a line; none when it went back (it was restarted).
std::optional<std::int64_t> CounterDelta(std::uint64_t now, std::int64_t previous) {
    const auto before = static_cast<std::uint64_t>(previous);
    if (now < before) return std::nullopt;
    return static_cast<std::int64_t>(now - before);
}

}  // namespace

TrafficMeter::TrafficMeter(MonitorState& state, Platform& platform, MainView& view, Recorder& recorder)
    : state_(state), platform_(platform), view_(view), recorder_(recorder) {}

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
    MIB_IF_ROW2 row;
    row.InterfaceIndex = s.InternetIfIndex;
    // A failed reading (the interface went with the connection) holds no counters: it
    // reaches neither the totals nor the previous readings.
    if (platform_.ipHelper.GetIfEntry2(row) != kErrorSuccess) return;

    if (s.LastInOctets >= 0 && s.LastOutOctets >= 0) {
        // A counter that went back was restarted: its reading becomes the new baseline and
        // adds nothing. Each direction is judged on its own, so the other one's bytes still
        // count.
        const std::optional<std::int64_t> in = CounterDelta(row.InOctets, s.LastInOctets);
        const std::optional<std::int64_t> out = CounterDelta(row.OutOctets, s.LastOutOctets);
        if (in || out) {
            const std::int64_t dIn = in.value_or(0);
            const std::int64_t dOut = out.value_or(0);
            s.OutgoingTraffic += dOut;
            s.IncomingTraffic += dIn;
            if (dIn != 0 || dOut != 0) {
                recorder_.Traffic(static_cast<std::uint64_t>(dIn), static_cast<std::uint64_t>(dOut));
            }
            ShowTotals();
            const std::int64_t rIn = Rate(s.IntervalDuration, dIn);
            const std::int64_t rOut = Rate(s.IntervalDuration, dOut);
            view_.SetGaugeProgress(Gauge::In, rIn * 8);
            view_.SetGaugeProgress(Gauge::Out, rOut * 8);
            view_.SetCaption(Caption::RateIn, RateCaption(rIn));
            view_.SetCaption(Caption::RateOut, RateCaption(rOut));
        }
    }
    // A reading past 2^63 (never seen) would store as negative: no reading, a new baseline.
    s.LastInOctets = static_cast<std::int64_t>(row.InOctets);
    s.LastOutOctets = static_cast<std::int64_t>(row.OutOctets);
    meteredIfIndex_ = row.InterfaceIndex;
}

}  // namespace tessarin
