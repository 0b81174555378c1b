// Prints the metrics text of a run that saw every kind of event, for `promtool check metrics`
// (the exposition format and Prometheus' naming rules, as the real tool reads them).
#include <cstdio>

#include "platform/sim/sim_utc_clock.h"
#include "record/line_metrics.h"
#include "record/metrics_text.h"

int main() {
    tessarin::sim::SimUtcClock clock(1747742400123);
    tessarin::LineMetrics metrics(clock);
    metrics.ProgramStarted();
    metrics.ConnectionFound();
    metrics.AddressChanged("", "80.128.4.17", "ppp\"0\\");
    metrics.UploadEnded("upload.invalid", tessarin::UploadOutcome::Done, "226 ok");
    metrics.UploadEnded("upload.invalid", tessarin::UploadOutcome::Failed, "553 no");
    for (unsigned ms : {1u, 9u, 30u, 300u, 9000u}) metrics.PingOutcome("1.1.1.1", true, ms);
    metrics.PingOutcome("8.8.8.8", false, 0);
    metrics.Traffic(1000, 2000);
    metrics.ConnectionLost();
    metrics.DialEnded("T-Online", 631);
    metrics.ConnectionRenewed();
    metrics.ConfigFailed("x");
    metrics.ReportFailed("y");
    std::fputs(tessarin::MetricsText(metrics.Snapshot()).c_str(), stdout);
    return 0;
}
