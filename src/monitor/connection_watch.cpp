#include "monitor/connection_watch.h"

#include "base/scope_exit.h"
#include "monitor/window_texts.h"
#include "persistence/publication.h"
#include "persistence/statistic_report.h"

namespace tessarin {

namespace {

std::string DialedName(const char* entry) {
    return entry == nullptr ? std::string("the default connection") : "'" + std::string(entry) + "'";
}

}  // namespace

ConnectionWatch::ConnectionWatch(MonitorState& state, Platform& platform, MainView& view, Recorder& recorder,
                                 PingBursts& bursts, TrafficMeter& meter)
    : state_(state), platform_(platform), view_(view), recorder_(recorder), bursts_(bursts), meter_(meter) {}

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
    const ForwardTable table = platform_.ipHelper.ReadSortedForwardTable();
    const IPv4Address before = state_.InternetAddress;
    FindInternetAddress(table);
    if (state_.InternetAddress != before) {
        // The platform names no interfaces: the record keeps the index.
        recorder_.AddressChanged(before == 0 ? std::string() : AddrToStr(before), AddrToStr(state_.InternetAddress),
                                 std::to_string(state_.InternetIfIndex));
    }
    ShowInternetAddress();
    Publish(WriteReport(), table);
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

void ConnectionWatch::Publish(const std::string& report, const ForwardTable& table) {
    // The server, never the user or the password.
    const std::string server = state_.FTPServerAddress + ":" + std::to_string(state_.FTPServerPort);
    recorder_.UploadBegun(server);
    UploadResult result;
    try {
        result = PublishStatistics(state_, platform_, report, table);
    } catch (const std::exception& error) {
        recorder_.UploadEnded(server, UploadOutcome::Failed, error.what());
        throw;
    }
    recorder_.UploadEnded(server, result.arrived ? UploadOutcome::Done : UploadOutcome::Failed, result.answer);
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
        // connection, which is metered and pinged as any other; the next connection tries again.
        ScopeExit found([this] {
            bursts_.NewConnection();
            bursts_.RequestReplies(3);
            state_.Connected = true;
        });
        Announce();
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
    recorder_.DialEnded(s.ISP_SystemeName, result);
    platform_.eventLog.Write("Dial of " + DialedName(entry) + " ended: " +
                             (result == kErrorSuccess ? std::string("connected") : "failed, code " + std::to_string(result)));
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
