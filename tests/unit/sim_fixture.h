#pragma once
// One simulated process: every platform service of the sim and the bundle of them. Several
// can share a mutex namespace and a file system, as processes on one machine do.
#include <memory>

#include "platform/platform.h"
#include "platform/sim/sim_event_log.h"
#include "platform/sim/sim_file_viewer.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_icmp.h"
#include "platform/sim/sim_kernel.h"
#include "platform/sim/sim_network.h"
#include "platform/sim/sim_toolkit.h"

namespace tessarin::sim {

struct SimProcess {
    explicit SimProcess(SimFiles& files,
                        std::shared_ptr<SimMutexNamespace> mutexes = std::make_shared<SimMutexNamespace>())
        : kernel(std::move(mutexes)),
          toolkit(kernel),
          sockets(toolkit),
          platform{kernel, files, toolkit, internet, ipHelper, sockets, icmpLibrary, eventLog, fileViewer} {}

    SimKernel kernel;
    SimToolkit toolkit;
    SimInternet internet;
    SimIpHelper ipHelper;
    SimSockets sockets;
    SimIcmpLibrary icmpLibrary;
    SimEventLog eventLog;
    SimFileViewer fileViewer;
    Platform platform;
};

}  // namespace tessarin::sim

// ---- The monitor on the sim, shared by the tests of its parts ------------------------------
#include <gtest/gtest.h>

#include "monitor/main_form.h"
#include "monitor/window_texts.h"
#include "net/icmp.h"
#include "recording_recorder.h"

namespace tessarin::sim {

// Octets in dotted order; the first one ends up in the lowest byte.
constexpr IPv4Address Octets(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return a | b << 8 | c << 16 | d << 24;
}

// The interface and the next hop of the default route of a monitor started online.
constexpr std::uint32_t kOnlineIf = 3;
constexpr IPv4Address kOnlineAddress = Octets(80, 128, 4, 17);
// The server of a default configuration, and its address in the sim.
constexpr const char* kDefaultServer = "upload.tessarin.invalid";
constexpr IPv4Address kDefaultServerAddress = Octets(192, 0, 2, 21);

inline MIB_IPFORWARDROW Route(IPv4Address dest, IPv4Address mask, IPv4Address nextHop,
                              std::uint32_t ifIndex, std::uint32_t proto = 3) {
    MIB_IPFORWARDROW row;
    row.dwForwardDest = dest;
    row.dwForwardMask = mask;
    row.dwForwardNextHop = nextHop;
    row.dwForwardIfIndex = ifIndex;
    row.dwForwardType = kForwardTypeDirect;
    row.dwForwardProto = proto;
    return row;
}

// One simulated process with its main form, created the way the program creates it. Pings go
// out in `mode` (a raw socket by default); no reply comes back unless a test sends one. The
// built-in targets are 1.1.1.1, 8.8.8.8 and 9.9.9.9.
struct Monitor : SimProcess {
    explicit Monitor(IcmpMode mode = IcmpMode::RawSocket)
        : SimProcess(files), icmp(IcmpFacility::ForTesting(mode)) {
        // The default server is a name that resolves nowhere else: here it has an address, so
        // each announcement uploads as on a machine with a server configured.
        sockets.hosts[kDefaultServer] = HostEntry{4, {kDefaultServerAddress}};
    }

    void Start() { toolkit.CreateMainWindow(form, MainWindowFixedTexts()); }
    // A default route on an interface that is up: the start-up announces the connection.
    void StartOnline() {
        internet.connected = true;
        ipHelper.routes = {SimIpHelper::DefaultRoute(kOnlineAddress, kOnlineIf)};
        ipHelper.interfaces[kOnlineIf] = {};
        Start();
    }
    // As StartOnline, and the start-up went through: no error, the connection announced.
    void StartAnnounced() {
        StartOnline();
        ASSERT_TRUE(toolkit.errorBoxes.empty());
        ASSERT_TRUE(State().Connected);
    }
    // No connection, and every dial fails: the start-up leaves Connected false.
    void StartOffline() {
        internet.connected = false;
        internet.dialResult = kErrorNoConnection;
        Start();
    }
    // Lets time pass up to the timer's next deadline, so exactly one tick fires.
    void NextTick() { toolkit.RunFor(View().timerDeadline - kernel.ElapsedMs()); }

    SimMainView& View() { return toolkit.View(); }
    MonitorState& State() { return form.State(); }
    int PingsDue() { return State().PingsDue; }
    std::string Status() { return View().statusText; }

    SimFiles files;
    IcmpFacility icmp;
    // What the parts tell the record, written down.
    testing::RecordingRecorder recorder;
    MainForm form{platform, icmp, recorder};
};

}  // namespace tessarin::sim
