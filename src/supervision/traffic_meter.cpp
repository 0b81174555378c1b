// The bytes that came in and went out on the Internet interface since the previous tick,
// added to the totals and shown with the current rates.
#include <cmath>

#include "shell/mainform.h"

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

void Tmain::UpdateTraffic() {
    MonitorState& s = state_;
    MIB_IFROW row;
    row.dwIndex = s.InternetIfIndex;
    // A failed reading (the interface went with the connection) holds no counters: it
    // reaches neither the totals nor the previous readings.
    if (platform_.ipHelper.GetIfEntry(row) != kErrorSuccess) return;

    if (s.LastInOctets >= 0 && s.LastOutOctets >= 0) {
        const std::int32_t dIn = CounterDelta(row.dwInOctets, s.LastInOctets);
        const std::int32_t dOut = CounterDelta(row.dwOutOctets, s.LastOutOctets);
        // A counter that went back was restarted, not wrapped: the reading becomes the new
        // baseline and nothing is added.
        if (dIn >= 0 && dOut >= 0) {
            s.OutgoingTraffic += dOut;
            s.IncomingTraffic += dIn;
            view_->SetCaption(Control::Label4, Int64ToStr(s.IncomingTraffic) + " Bytes");
            view_->SetCaption(Control::Label5, Int64ToStr(s.OutgoingTraffic) + " Bytes");
            const std::int64_t rIn = Rate(s.IntervalDuration, dIn);
            const std::int64_t rOut = Rate(s.IntervalDuration, dOut);
            view_->SetGaugeProgress(Control::Gauge1, rIn * 8);
            view_->SetGaugeProgress(Control::Gauge2, rOut * 8);
            view_->SetCaption(Control::Label6, Int64ToStr(rIn >> 7) + " KBps");
            view_->SetCaption(Control::Label7, Int64ToStr(rOut >> 7) + " KBps");
        }
    }
    s.LastInOctets = row.dwInOctets;
    s.LastOutOctets = row.dwOutOctets;
}

}  // namespace tessarin
