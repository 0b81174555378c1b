#pragma once
// One Recorder that tells two: what the monitor tells it goes to `first` (the history) and then
// to `second` (the service's metrics and status), in the order the calls come; what it asks
// (the last hour, the picture) only `first` answers. Both must outlive it.
#include "record/recorder.h"

namespace tessarin {

class TeeRecorder : public Recorder {
public:
    TeeRecorder(Recorder& first, Recorder& second) : first_(first), second_(second) {}

    void ProgramStarted() override { Both(&Recorder::ProgramStarted); }
    void ProgramEnded(ProgramEnd how) override { Both(&Recorder::ProgramEnded, how); }
    void ConnectionFound() override { Both(&Recorder::ConnectionFound); }
    void ConnectionLost() override { Both(&Recorder::ConnectionLost); }
    void ConnectionRenewed() override { Both(&Recorder::ConnectionRenewed); }
    void DialBegun(const std::string& entry) override { Both(&Recorder::DialBegun, entry); }
    using Recorder::DialEnded;
    void DialEnded(const std::string& entry, std::uint32_t code, const std::string& reason,
                   const std::string& cause) override {
        first_.DialEnded(entry, code, reason, cause);
        second_.DialEnded(entry, code, reason, cause);
    }
    void AddressChanged(const std::string& oldAddress, const std::string& newAddress,
                        const std::string& interfaceName) override {
        Both(&Recorder::AddressChanged, oldAddress, newAddress, interfaceName);
    }
    void ReportWritten(const std::string& path) override { Both(&Recorder::ReportWritten, path); }
    void ReportFailed(const std::string& reason) override { Both(&Recorder::ReportFailed, reason); }
    void UploadBegun(const std::string& server) override { Both(&Recorder::UploadBegun, server); }
    void UploadEnded(const std::string& server, UploadOutcome outcome, const std::string& lastAnswer) override {
        Both(&Recorder::UploadEnded, server, outcome, lastAnswer);
    }
    void ConfigSaved(const std::string& path) override { Both(&Recorder::ConfigSaved, path); }
    void ConfigFailed(const std::string& reason) override { Both(&Recorder::ConfigFailed, reason); }
    void PingOutcome(const std::string& target, bool answered, std::uint32_t roundTripMs) override {
        Both(&Recorder::PingOutcome, target, answered, roundTripMs);
    }
    void BurstEnded() override { Both(&Recorder::BurstEnded); }
    void Traffic(std::uint64_t bytesIn, std::uint64_t bytesOut) override { Both(&Recorder::Traffic, bytesIn, bytesOut); }
    void Heartbeat() override { Both(&Recorder::Heartbeat); }
    void Flush() override { Both(&Recorder::Flush); }
    // What is asked is the first's to answer.
    RecentLine LastHour() override { return first_.LastHour(); }
    std::uint64_t Changes() const override { return first_.Changes(); }
    std::string LastDayPicture(std::string& reason) override { return first_.LastDayPicture(reason); }

private:
    template <typename Method, typename... Arguments>
    void Both(Method method, const Arguments&... arguments) {
        (first_.*method)(arguments...);
        (second_.*method)(arguments...);
    }

    Recorder& first_;
    Recorder& second_;
};

}  // namespace tessarin
