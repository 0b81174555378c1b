#include "monitor/connection_watch.h"

#include <algorithm>
#include <iterator>

#include "base/scope_exit.h"
#include "monitor/window_texts.h"
#include "persistence/publication.h"
#include "persistence/statistic_report.h"

namespace tessarin {

namespace {

std::string DialedName(const char* entry) {
    return entry == nullptr ? std::string("the default connection") : "'" + std::string(entry) + "'";
}

// The pause before the next try of an upload after `failures` failed ones: a server that is
// down for a minute is soon reached, one that is down for a day is not asked every minute.
std::uint64_t UploadPauseMs(int failures) {
    static constexpr std::uint64_t kMinutes[] = {1, 2, 5, 10, 30};
    const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(std::max(failures, 1)) - 1, std::size(kMinutes) - 1);
    return kMinutes[at] * 60 * 1000;
}

}  // namespace

ConnectionWatch::ConnectionWatch(MonitorState& state, Platform& platform, MainView& view, Recorder& recorder,
                                 PingBursts& bursts, TrafficMeter& meter)
    : state_(state), platform_(platform), view_(view), recorder_(recorder), bursts_(bursts), meter_(meter) {}

std::string ConnectionWatch::InterfaceName(std::uint32_t index) {
    MIB_IF_ROW2 row;
    row.InterfaceIndex = index;
    // Its index where the system names it not (or no longer: the link went meanwhile).
    if (platform_.ipHelper.GetIfEntry2(row) != kErrorSuccess || row.Alias.empty()) return std::to_string(index);
    return row.Alias;
}

void ConnectionWatch::ShowInternetAddress() {
    const MonitorState& s = state_;
    const Toolkit& toolkit = platform_.toolkit;
    view_.SetCaption(Caption::InternetAddress, InternetAddressCaption(s.InternetAddress));
    view_.SetCaption(Caption::InternetSince, SinceCaption(toolkit.DateToStr(s.InternetSinceDate),
                                                          toolkit.TimeToStr(s.InternetSinceTime)));
}

void ConnectionWatch::Announce() {
    // Nothing is sent once a close is pending: the next start announces again.
    if (platform_.toolkit.CloseRequested()) return;
    upload_.reset();  // the previous connection's, if it never arrived
    const ForwardTable table = platform_.ipHelper.ReadSortedForwardTable();
    const IPv4Address before = state_.InternetAddress;
    FindInternetAddress(table);
    if (state_.InternetAddress != before) {
        recorder_.AddressChanged(before == 0 ? std::string() : AddrToStr(before), AddrToStr(state_.InternetAddress),
                                 InterfaceName(state_.InternetIfIndex));
    }
    ShowInternetAddress();
    reportDue_ = true;  // until it is written: the checks that follow try again
    const std::string report = WriteReport();
    reportDue_ = false;
    Upload(report, table);
}

std::string ConnectionWatch::WriteReport() {
    try {
        std::string report = WriteStatisticReport(state_, platform_);
        recorder_.ReportWritten(state_.ServerFileName);
        return report;
    } catch (const std::exception& error) {
        recorder_.ReportFailed(error.what());
        throw;
    }
}

void ConnectionWatch::Upload(const std::string& report, const ForwardTable& table) {
    // Kept before the try: an upload that throws is tried again as one that failed.
    const int failures = upload_ ? upload_->failures : 0;
    upload_ = PendingUpload{report, failures + 1, 0};
    if (Publish(report, table) || platform_.toolkit.CloseRequested()) upload_.reset();
}

void ConnectionWatch::RetryPending() {
    if (platform_.toolkit.CloseRequested()) return;
    if (reportDue_) {
        std::string report;
        try {
            report = WriteStatisticReport(state_, platform_);
        } catch (const std::exception&) {
            return;  // its error was shown for this connection; tried again at the next check
        }
        reportDue_ = false;
        recorder_.ReportWritten(state_.ServerFileName);
        Upload(report, platform_.ipHelper.ReadSortedForwardTable());
        return;
    }
    if (!upload_) return;
    upload_->waitedMs += state_.IntervalDuration;
    if (upload_->waitedMs < UploadPauseMs(upload_->failures)) return;
    const std::string report = upload_->report;
    try {
        Upload(report, platform_.ipHelper.ReadSortedForwardTable());
    } catch (const std::exception& error) {
        // Told once, by the connection's own try; a retry's failure is a line of the log.
        platform_.eventLog.Write("Upload not tried again: " + MaskPassword(error.what(), state_.FTP_Password),
                                 LogLevel::Error);
    }
}

bool ConnectionWatch::Publish(const std::string& report, const ForwardTable& table) {
    // The server, never the user or the password.
    const std::string server = state_.FTPServerAddress + ":" + std::to_string(state_.FTPServerPort);
    recorder_.UploadBegun(server);
    UploadResult result;
    try {
        result = PublishStatistics(state_, platform_, report, table);
    } catch (const std::exception& error) {
        // Whatever the failure says goes to the record as an answer would: never the password.
        recorder_.UploadEnded(server, UploadOutcome::Failed, MaskPassword(error.what(), state_.FTP_Password));
        throw;
    }
    recorder_.UploadEnded(server, result.arrived ? UploadOutcome::Done : UploadOutcome::Failed, result.answer);
    return result.arrived;
}

void ConnectionWatch::CheckConnection() {
    MonitorState& s = state_;
    std::uint32_t flags = 0;
    if (!platform_.internet.InternetGetConnectedState(flags, 0)) {
        if (s.Connected) recorder_.ConnectionLost();
        view_.SetStatusText(kStatusConnectionLost);
        s.Connected = false;
        Redial();
        bursts_.RequestReplies(3);
    } else if (!s.Connected || (flags & kInternetConnectionRenewed) != 0) {
        // A connection that went and came back between two checks is a new one: it is
        // announced like any other, with its address, report and upload; the record counts
        // the moment between as an outage.
        if (s.Connected) recorder_.ConnectionLost();
        recorder_.ConnectionFound();
        view_.SetStatusText(kStatusConnectionFound);
        // Found also when its report or upload fails: that error is shown once, for this
        // connection, which is metered and pinged as any other; the checks that follow try again.
        ScopeExit found([this] {
            bursts_.NewConnection();
            bursts_.RequestReplies(3);
            state_.Connected = true;
        });
        Announce();
    } else {
        RetryPending();
    }
}

void ConnectionWatch::Redial() {
    MonitorState& s = state_;
    // No tick runs during the dial; the timer runs again on every way out.
    view_.SetTimerEnabled(false);
    ScopeExit timerOn([this] { view_.SetTimerEnabled(true); });
    std::uint32_t connection = 0;  // never hung up: the system keeps what it dialled
    const char* entry = s.ISP_SystemeName.empty() ? nullptr : s.ISP_SystemeName.c_str();
    recorder_.DialBegun(s.ISP_SystemeName);
    platform_.eventLog.Write("Dial of " + DialedName(entry) + " begun");
    const std::uint32_t result = platform_.internet.InternetDial(
        platform_.toolkit.ApplicationHandle(), entry, kInternetDialUnattended, connection, 0);
    const DialReport report = platform_.internet.LastDialReport();
    // The dialer's words as lines of this program's log, each with its time and priority.
    for (const std::string& line : report.output) platform_.eventLog.Write(line);
    if (result == kErrorSuccess) {
        recorder_.DialEnded(s.ISP_SystemeName, result);
        platform_.eventLog.Write("Dial of " + DialedName(entry) + " ended: connected");
    } else {
        recorder_.DialEnded(s.ISP_SystemeName, result, report.reason, report.cause);
        platform_.eventLog.Write("Dial of " + DialedName(entry) + " ended: failed, code " + std::to_string(result) +
                                     (report.reason.empty() ? std::string() : ": " + report.reason),
                                 LogLevel::Error);
    }
    if (platform_.toolkit.CloseRequested()) return;  // the dial was cut short by a close
    if (result == kErrorSuccess) {
        recorder_.ConnectionRenewed();
        view_.SetStatusText(kStatusReestablished);
        // Made also when its report or upload fails, as in CheckConnection. The new ping
        // component comes first: making it may fail, which must not end the announcement halfway.
        bursts_.RenewPinger();
        ScopeExit made([this] {
            meter_.StartNewBaseline();
            state_.Connected = true;
            bursts_.RequestReplies(3);  // CheckConnection asks again after a dial that went well
        });
        Announce();
    } else if (result == kErrorInvalidParameter) {
        view_.SetStatusText(kStatusInvalidParameter);
    } else {
        view_.SetStatusText(kStatusUnknownError);
    }
}

void ConnectionWatch::FindInternetAddress(const ForwardTable& table) {
    MonitorState& s = state_;
    // The first default route in the sorted table's order, however many rows the table has
    // (more than 65535 included): the table's rows to 0.0.0.0/0 come in that order.
    const std::vector<MIB_IPFORWARDROW> defaults = table.RowsTo(0, 0);
    if (defaults.empty()) return;
    const MIB_IPFORWARDROW& row = defaults.front();
    s.InternetAddress = row.dwForwardNextHop;
    s.InternetIfIndex = row.dwForwardIfIndex;
    s.InternetSinceDate = Today(platform_.kernel);
    s.InternetSinceTime = CurrentTime(platform_.kernel);
}

}  // namespace tessarin
