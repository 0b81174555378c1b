#pragma once
// One simulated process: every platform service of the sim and the bundle of them. Several
// can share a mutex namespace and a file system, as processes on one machine do.
#include <memory>

#include "platform/platform.h"
#include "platform/sim/sim_event_log.h"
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
          platform{kernel, files, toolkit, internet, ipHelper, sockets, icmpLibrary, eventLog} {}

    SimKernel kernel;
    SimToolkit toolkit;
    SimInternet internet;
    SimIpHelper ipHelper;
    SimSockets sockets;
    SimIcmpLibrary icmpLibrary;
    SimEventLog eventLog;
    Platform platform;
};

}  // namespace tessarin::sim
