#pragma once
// What the monitor parts tell the line's record: one method per kind of event, and the inputs
// of the minute samples (the ping outcomes, the traffic, the heartbeat). Every argument is a
// plain value; the record takes the time itself, from its own clock, when the call comes.
//
// A call never throws and never waits for the disk: what it is told is held in memory and
// written once a minute, in one transaction, by Heartbeat (and at once by Flush and by
// ProgramEnded). A record that cannot write logs one line and goes on.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tessarin {

// How the program ended: the window's close, the end of the user's session (or a lost
// display), or a termination signal.
enum class ProgramEnd { Close, SessionEnd, Signal };

enum class UploadOutcome { Done, Failed };

// The last hour as the record holds it in memory, for the window's hover text.
struct RecentLine {
    struct Pings {
        std::int64_t sent = 0;
        std::int64_t lost = 0;
    };
    std::map<std::string, Pings> targets;  // every target pinged in the hour
    int outages = 0;                       // outages that fell into the hour, one still under way included
    std::int64_t downMs = 0;               // of the hour, the time they took
    bool down = false;                     // an outage is under way
    struct Upload {
        std::string localTime;  // when it ended, "14:03" in the machine's time zone
        UploadOutcome outcome = UploadOutcome::Done;
        std::string lastAnswer;  // the server's last answer, or why nothing was sent
    };
    std::optional<Upload> lastUpload;  // the run's last upload, however long ago
};

class Recorder {
public:
    virtual ~Recorder() = default;

    // The run: the record counts the time between these two as time it was watching the line.
    virtual void ProgramStarted() = 0;
    // Also writes at once what is held.
    virtual void ProgramEnded(ProgramEnd how) = 0;

    // The connection: found when none was known, lost when a known one went, renewed when a
    // redial brought it back. Connected time and the outages follow from these.
    virtual void ConnectionFound() = 0;
    virtual void ConnectionLost() = 0;
    virtual void ConnectionRenewed() = 0;

    // A dial of the entry; the end carries the dial's answer code (0 is success) and, for a
    // failure, the dialer's reason in words and its short cause (DialReport). The record
    // measures how long the dial took from the begin.
    virtual void DialBegun(const std::string& entry) = 0;
    virtual void DialEnded(const std::string& entry, std::uint32_t answerCode, const std::string& reason,
                           const std::string& cause) = 0;
    // A dial whose dialer said nothing more than its code.
    void DialEnded(const std::string& entry, std::uint32_t answerCode) { DialEnded(entry, answerCode, {}, {}); }

    // The machine's Internet address changed on the interface (dotted quads; empty for none).
    virtual void AddressChanged(const std::string& oldAddress, const std::string& newAddress,
                                const std::string& interfaceName) = 0;

    virtual void ReportWritten(const std::string& path) = 0;
    virtual void ReportFailed(const std::string& reason) = 0;

    // An upload to the server (its name or address, never a user or password); the end
    // carries the outcome and the server's last answer. The record measures the duration.
    virtual void UploadBegun(const std::string& server) = 0;
    virtual void UploadEnded(const std::string& server, UploadOutcome outcome,
                             const std::string& lastAnswer) = 0;

    virtual void ConfigSaved(const std::string& path) = 0;
    virtual void ConfigFailed(const std::string& reason) = 0;

    // One ping's outcome: answered with its round trip in milliseconds, or lost (time-out or
    // error). It counts in the current minute's sample and in the current burst.
    virtual void PingOutcome(const std::string& target, bool answered, std::uint32_t roundTripMs) = 0;
    // The burst is over: one summary per target it pinged becomes an event.
    virtual void BurstEnded() = 0;

    // Bytes that crossed the Internet interface since the previous call.
    virtual void Traffic(std::uint64_t bytesIn, std::uint64_t bytesOut) = 0;

    // Called on every tick: cheap (a clock read), except once a minute, when the minute that
    // ended is written.
    virtual void Heartbeat() = 0;
    // Writes what is held now (before the program may be killed: a signal, a session end).
    virtual void Flush() = 0;

    // What the record holds of the last hour. Moves on with the events: `Changes` answers a
    // number that grows with every call that alters it, so a caller asks again only then (or
    // when the hour itself has moved on, once a minute).
    virtual RecentLine LastHour() = 0;
    virtual std::uint64_t Changes() const = 0;
    // Writes what is held, then draws the last 24 hours as one SVG page (the history picture)
    // and answers it; empty, with `reason` set, when the history cannot be read.
    virtual std::string LastDayPicture(std::string& reason) = 0;
};

// A record that keeps nothing, for a program run without one.
class NullRecorder : public Recorder {
public:
    void ProgramStarted() override {}
    void ProgramEnded(ProgramEnd) override {}
    void ConnectionFound() override {}
    void ConnectionLost() override {}
    void ConnectionRenewed() override {}
    void DialBegun(const std::string&) override {}
    using Recorder::DialEnded;
    void DialEnded(const std::string&, std::uint32_t, const std::string&, const std::string&) override {}
    void AddressChanged(const std::string&, const std::string&, const std::string&) override {}
    void ReportWritten(const std::string&) override {}
    void ReportFailed(const std::string&) override {}
    void UploadBegun(const std::string&) override {}
    void UploadEnded(const std::string&, UploadOutcome, const std::string&) override {}
    void ConfigSaved(const std::string&) override {}
    void ConfigFailed(const std::string&) override {}
    void PingOutcome(const std::string&, bool, std::uint32_t) override {}
    void BurstEnded() override {}
    void Traffic(std::uint64_t, std::uint64_t) override {}
    void Heartbeat() override {}
    void Flush() override {}
    RecentLine LastHour() override { return {}; }
    std::uint64_t Changes() const override { return 0; }
    std::string LastDayPicture(std::string& reason) override {
        reason = "no history is kept";
        return {};
    }
};

}  // namespace tessarin
