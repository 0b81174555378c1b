#pragma once
// What a running copy keeps for those who watch it from outside, beside the history: the
// line's figures (LineMetrics, which the HTTP server of --metrics serves), the status file in
// the runtime folder that the status command reads, and, with --metrics-file, the metrics text
// written once a minute for node_exporter's textfile collector.
//
// It is the second half of the TeeRecorder the monitor is handed, so it is told every event;
// on the heartbeat (every tick) it writes the status file when the state changed, and at least
// once a minute, and the metrics file once a minute. A file that cannot be written is told once
// in the log (an error) and tried again at the next turn; its success again is told too.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/event_log.h"
#include "platform/files.h"
#include "record/line_metrics.h"

namespace tessarin {

class ServiceOutputs : public LineMetrics {
public:
    // Writes `bytes` in place of the file at `path` in one step, readable by everyone (the
    // textfile collector runs as a user of its own); false with `reason` when it could not.
    using PublicFileWriter = std::function<bool(const std::string& path, const std::string& bytes, std::string& reason)>;

    // `statusFile` empty: none is kept (no runtime folder could be had); `metricsFile` empty:
    // none is written. Everything given must outlive it.
    ServiceOutputs(UtcClock& clock, Files& files, EventLog& log, std::int64_t pid, std::string statusFile,
                   std::string metricsFile, PublicFileWriter writeMetricsFile);

    void Heartbeat() override;
    // The last state, written at once.
    void ProgramEnded(ProgramEnd how) override;

    // The metrics text of now, as /metrics answers it.
    std::string MetricsNow();
    void ProgramStarted() override;

    // Called when the run starts, past the single-instance guard (the HTTP server starts
    // then, so a copy refused by the guard never takes the port), and on every heartbeat
    // after the files (the HTTP server's time-outs).
    std::function<void()> onStarted;
    std::function<void()> onHeartbeat;

private:
    struct Output {
        std::string path;
        const char* what;
        bool failing = false;
    };
    void WriteStatus(std::int64_t now);
    void WriteMetrics(std::int64_t now);
    void Told(Output& output, bool written, const std::string& reason);

    UtcClock& clock_;
    Files& files_;
    EventLog& log_;
    std::int64_t pid_;
    Output status_;
    Output metrics_;
    PublicFileWriter writeMetricsFile_;
    std::uint64_t statusWrittenAt_ = ~std::uint64_t{0};  // StateChanges() when last written
    std::int64_t statusWrittenMs_ = 0;
    std::int64_t metricsWrittenMs_ = 0;
    bool metricsWritten_ = false;
};

}  // namespace tessarin
