// Whether the machine is online, and what follows from every change: the announcement of a
// connection found, the unattended redial of a lost one, and the Internet address taken from
// the default route.
#include "persistence/publication.h"
#include "persistence/statistic_report.h"
#include "shell/mainform.h"
#include "shell/scope_exit.h"

namespace tessarin {

void Tmain::ShowInternetAddress() {
    const MonitorState& s = state_;
    const Toolkit& toolkit = platform_.toolkit;
    view_->SetCaption(Control::Label1, "IP :  " + AddrToStr(s.InternetAddress));
    view_->SetCaption(Control::Label2, "since: " + toolkit.DateToStr(s.InternetSinceDate) + " at " +
                                           toolkit.TimeToStr(s.InternetSinceTime));
}

void Tmain::CheckConnection() {
    MonitorState& s = state_;
    std::uint32_t flags = 0;
    if (!platform_.internet.InternetGetConnectedState(flags, 0)) {
        view_->SetStatusText("Internetconnetion lost");
        s.Connected = false;
        Redial();
        s.PingsDue = 3;
    } else if (!s.Connected) {
        view_->SetStatusText("Internetconnection found");
        FindInternetAddress();
        ShowInternetAddress();
        WriteStatisticReport(s, platform_);
        PublishStatistics(s, platform_);
        s.PingsDue = 3;
        s.Connected = true;
    }
}

void Tmain::Redial() {
    MonitorState& s = state_;
    // No tick runs during the dial; the timer runs again on every way out.
    view_->SetTimerEnabled(false);
    ScopeExit timerOn([this] { view_->SetTimerEnabled(true); });
    std::uint32_t connection = 0;  // never hung up: the system keeps what it dialled
    const char* entry = s.ISP_SystemeName.empty() ? nullptr : s.ISP_SystemeName.c_str();
    const std::uint32_t result = platform_.internet.InternetDial(
        platform_.toolkit.ApplicationHandle(), entry, kInternetDialUnattended, connection, 0);
    if (result == kErrorSuccess) {
        view_->SetStatusText("Internetconnection (re)established");
        FindInternetAddress();
        ShowInternetAddress();
        WriteStatisticReport(s, platform_);
        PublishStatistics(s, platform_);
        s.LastInOctets = -1;
        s.LastOutOctets = -1;
        RenewPinger();
        s.Connected = true;
    } else if (result == kErrorInvalidParameter) {
        view_->SetStatusText("Error: Invalid Parameter");
    } else {
        view_->SetStatusText("unknown Error occured");
    }
}

void Tmain::FindInternetAddress() {
    MonitorState& s = state_;
    // Walked to its end however many rows it has (more than 65535 included).
    for (const MIB_IPFORWARDROW& row : FetchSortedForwardTable(platform_.ipHelper)) {
        if (row.dwForwardDest == 0 && row.dwForwardMask == 0) {
            s.InternetAddress = row.dwForwardNextHop;
            s.InternetIfIndex = row.dwForwardIfIndex;
            s.InternetSinceDate = Today(platform_.kernel);
            s.InternetSinceTime = CurrentTime(platform_.kernel);
            return;
        }
    }
}

}  // namespace tessarin
