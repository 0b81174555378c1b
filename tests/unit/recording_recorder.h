#pragma once
// A record for the monitor's tests: every call written down as one line ("DialEnded T-Online
// 0"), in order, and passed on to a real record when the test gives one.
#include <string>
#include <vector>

#include "record/recorder.h"

namespace tessarin::testing {

class RecordingRecorder : public Recorder {
public:
    void ProgramStarted() override { Note("ProgramStarted"); if (inner) inner->ProgramStarted(); }
    void ProgramEnded(ProgramEnd how) override {
        Note(std::string("ProgramEnded ") +
             (how == ProgramEnd::Close ? "close" : how == ProgramEnd::SessionEnd ? "session end" : "signal"));
        if (inner) inner->ProgramEnded(how);
    }
    void ConnectionFound() override { Note("ConnectionFound"); if (inner) inner->ConnectionFound(); }
    void ConnectionLost() override { Note("ConnectionLost"); if (inner) inner->ConnectionLost(); }
    void ConnectionRenewed() override { Note("ConnectionRenewed"); if (inner) inner->ConnectionRenewed(); }
    void DialBegun(const std::string& entry) override { Note("DialBegun " + entry); if (inner) inner->DialBegun(entry); }
    using Recorder::DialEnded;
    void DialEnded(const std::string& entry, std::uint32_t code, const std::string& reason,
                   const std::string& cause) override {
        Note("DialEnded " + entry + " " + std::to_string(code) + (reason.empty() ? "" : " " + cause + ": " + reason));
        if (inner) inner->DialEnded(entry, code, reason, cause);
    }
    void AddressChanged(const std::string& from, const std::string& to, const std::string& interfaceName) override {
        Note("AddressChanged " + (from.empty() ? std::string("-") : from) + " " + to + " " + interfaceName);
        if (inner) inner->AddressChanged(from, to, interfaceName);
    }
    void ReportWritten(const std::string& path) override { Note("ReportWritten " + path); if (inner) inner->ReportWritten(path); }
    void ReportFailed(const std::string& reason) override { Note("ReportFailed " + reason); if (inner) inner->ReportFailed(reason); }
    void UploadBegun(const std::string& server) override { Note("UploadBegun " + server); if (inner) inner->UploadBegun(server); }
    void UploadEnded(const std::string& server, UploadOutcome outcome, const std::string& answer) override {
        Note("UploadEnded " + server + (outcome == UploadOutcome::Done ? " done " : " failed ") + answer);
        if (inner) inner->UploadEnded(server, outcome, answer);
    }
    void ConfigSaved(const std::string& path) override { Note("ConfigSaved " + path); if (inner) inner->ConfigSaved(path); }
    void ConfigFailed(const std::string& reason) override { Note("ConfigFailed " + reason); if (inner) inner->ConfigFailed(reason); }
    void PingOutcome(const std::string& target, bool answered, std::uint32_t roundTripMs) override {
        Note("PingOutcome " + target + (answered ? " answered " + std::to_string(roundTripMs) : " lost"));
        if (inner) inner->PingOutcome(target, answered, roundTripMs);
    }
    void BurstEnded() override { Note("BurstEnded"); if (inner) inner->BurstEnded(); }
    void Traffic(std::uint64_t in, std::uint64_t out) override {
        Note("Traffic " + std::to_string(in) + " " + std::to_string(out));
        if (inner) inner->Traffic(in, out);
    }
    // Not written down: they come on every tick.
    void Heartbeat() override { ++heartbeats; if (inner) inner->Heartbeat(); }
    void Flush() override { Note("Flush"); if (inner) inner->Flush(); }
    RecentLine LastHour() override { return inner ? inner->LastHour() : RecentLine{}; }
    std::uint64_t Changes() const override { return inner ? inner->Changes() : 0; }
    std::string LastDayPicture(std::string& reason) override {
        if (inner) return inner->LastDayPicture(reason);
        reason = "no history in this test";
        return {};
    }

    // The lines that begin with `prefix`, in order.
    std::vector<std::string> Lines(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        }
        return found;
    }

    std::vector<std::string> lines;
    int heartbeats = 0;
    Recorder* inner = nullptr;

private:
    void Note(std::string line) { lines.push_back(std::move(line)); }
};

}  // namespace tessarin::testing
