#include "app/service_outputs.h"

#include "record/line_status.h"
#include "record/metrics_text.h"

namespace tessarin {

namespace {
constexpr std::int64_t kEveryMinuteMs = 60000;
}

ServiceOutputs::ServiceOutputs(UtcClock& clock, Files& files, EventLog& log, std::int64_t pid, std::string statusFile,
                               std::string metricsFile, PublicFileWriter writeMetricsFile)
    : LineMetrics(clock),
      clock_(clock),
      files_(files),
      log_(log),
      pid_(pid),
      status_{std::move(statusFile), "the status file"},
      metrics_{std::move(metricsFile), "the metrics file"},
      writeMetricsFile_(std::move(writeMetricsFile)) {}

void ServiceOutputs::ProgramStarted() {
    LineMetrics::ProgramStarted();
    if (onStarted) onStarted();
}

void ServiceOutputs::Heartbeat() {
    LineMetrics::Heartbeat();
    const std::int64_t now = clock_.NowUtcMs();
    if (StateChanges() != statusWrittenAt_ || now - statusWrittenMs_ >= kEveryMinuteMs) WriteStatus(now);
    if (!metricsWritten_ || now - metricsWrittenMs_ >= kEveryMinuteMs) WriteMetrics(now);
    if (onHeartbeat) onHeartbeat();
}

void ServiceOutputs::ProgramEnded(ProgramEnd how) {
    LineMetrics::ProgramEnded(how);
    const std::int64_t now = clock_.NowUtcMs();
    WriteStatus(now);
    WriteMetrics(now);
}

std::string ServiceOutputs::MetricsNow() {
    return MetricsText(Snapshot());
}

void ServiceOutputs::WriteStatus(std::int64_t now) {
    statusWrittenAt_ = StateChanges();
    statusWrittenMs_ = now;
    if (status_.path.empty()) return;
    std::string reason;
    const bool written = files_.ReplacePrivateFile(status_.path, StatusFileText(StatusOf(Snapshot(), pid_, now)), reason);
    Told(status_, written, reason);
}

void ServiceOutputs::WriteMetrics(std::int64_t now) {
    metricsWritten_ = true;
    metricsWrittenMs_ = now;
    if (metrics_.path.empty() || !writeMetricsFile_) return;
    std::string reason;
    const bool written = writeMetricsFile_(metrics_.path, MetricsNow(), reason);
    Told(metrics_, written, reason);
}

void ServiceOutputs::Told(Output& output, bool written, const std::string& reason) {
    if (written) {
        if (output.failing) log_.Write(std::string("Writing ") + output.what + " '" + output.path + "' again");
        output.failing = false;
        return;
    }
    if (!output.failing) {
        log_.Write(std::string("Cannot write ") + output.what + " '" + output.path + "': " + reason +
                       "; trying again",
                   LogLevel::Error);
    }
    output.failing = true;
}

}  // namespace tessarin
