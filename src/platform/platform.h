#pragma once
// The bundle of platform services handed to the program. It refers to them; whoever builds
// the bundle owns them and keeps them alive for the whole run.
#include "platform/event_log.h"
#include "platform/file_viewer.h"
#include "platform/files.h"
#include "platform/icmp_library.h"
#include "platform/internet.h"
#include "platform/ip_helper.h"
#include "platform/kernel.h"
#include "platform/sockets.h"
#include "platform/toolkit.h"

namespace tessarin {

struct Platform {
    Kernel& kernel;
    Files& files;
    Toolkit& toolkit;
    InternetFunctions& internet;
    IpHelper& ipHelper;
    Sockets& sockets;
    IcmpLibrary& icmpLibrary;
    // Last, with defaults, so a bundle built without a log still builds and logs nothing, and
    // one without a desktop shows no file.
    EventLog& eventLog = DiscardedEventLog::Instance();
    FileViewer& fileViewer = NoFileViewer::Instance();
};

}  // namespace tessarin
