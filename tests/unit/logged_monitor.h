#pragma once
// A monitor on the sim whose pings go through the ICMP library (answered inside the call),
// started with a configuration file that holds an FTP login: for the tests that read the lines
// it writes to its log.
#include <algorithm>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace tessarin::sim {

// The FTP password of that configuration file: no log line may hold it.
inline constexpr const char* kPassword = "s3cret pass";

inline ICMP_ECHO_REPLY EchoReply(IPv4Address address) {
    ICMP_ECHO_REPLY reply;
    reply.Address = address;
    reply.Status = 0;
    reply.RoundTripTime = 20;
    return reply;
}

struct LoggingMonitor : SimProcess {
    explicit LoggingMonitor(std::string configFile = {})
        : SimProcess(files), form(platform, icmp, recorder, std::move(configFile)) {
        sockets.hosts[kDefaultServer] = HostEntry{4, {kDefaultServerAddress}};
        files.files["/opt/tessarin/VarnConfig.cfg"] =
            std::string("[FTP_UserName    ]=tess\r\n[FTP_Password    ]=") + kPassword + "\r\n";
    }
    void StartOnline() {
        internet.connected = true;
        ipHelper.routes = {SimIpHelper::DefaultRoute(kOnlineAddress, kOnlineIf)};
        ipHelper.interfaces[kOnlineIf] = {};
        toolkit.CreateMainWindow(form, MainWindowFixedTexts());
        ASSERT_TRUE(toolkit.errorBoxes.empty());
    }
    void NextTick() { toolkit.RunFor(toolkit.View().timerDeadline - kernel.ElapsedMs()); }
    std::vector<std::string>& Lines() { return eventLog.lines; }
    bool Logged(const std::string& line) {
        return std::find(Lines().begin(), Lines().end(), line) != Lines().end();
    }

    SimFiles files;
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::Library);
    NullRecorder recorder;
    MainForm form;
};

}  // namespace tessarin::sim
