#include "platform/host.h"

#include <QApplication>

#include "platform/linux/linux_files.h"
#include "platform/linux/linux_internet.h"
#include "platform/linux/linux_icmp_library.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/linux_kernel.h"
#include "platform/linux/linux_sockets.h"
#include "platform/qt/qt_toolkit.h"

namespace tessarin {

struct Host::Services {
    Services(int& argc, char** argv)
        : application(argc, argv),
          platform{kernel, files, toolkit, internet, ipHelper, sockets, icmpLibrary} {}

    QApplication application;
    linux_platform::LinuxKernel kernel;
    linux_platform::LinuxFiles files;
    qt::QtToolkit toolkit;
    linux_platform::LinuxInternet internet;
    linux_platform::LinuxIpHelper ipHelper;
    linux_platform::LinuxSockets sockets{toolkit};
    linux_platform::LinuxIcmpLibrary icmpLibrary;
    Platform platform;
};

Host::Host(int& argc, char** argv) : services_(std::make_unique<Services>(argc, argv)) {}
Host::~Host() = default;

Platform& Host::platform() {
    return services_->platform;
}

}  // namespace tessarin
