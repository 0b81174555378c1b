// The Windows desktop program: the Win32 services joined with the native window. The toolkit
// comes first (its hidden application window owns everything shown), the program runs its
// units in order, and the services go last. No argument is read.
#include <windows.h>

#include "app/program.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_icmp_library.h"
#include "platform/win32/win32_internet.h"
#include "platform/win32/win32_ip_helper.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_sockets.h"
#include "platform/win32/win32_toolkit.h"

namespace {

// Everything the program uses, in the order it must start.
struct Win32Services {
    tessarin::win32::Win32Toolkit toolkit;
    tessarin::win32::Win32Kernel kernel;
    tessarin::win32::Win32Files files;
    tessarin::win32::Win32Internet internet{toolkit};
    tessarin::win32::Win32IpHelper ipHelper;
    tessarin::win32::Win32Sockets sockets;
    tessarin::win32::Win32IcmpLibrary icmpLibrary;
    tessarin::Platform platform{kernel, files, toolkit, internet, ipHelper, sockets, icmpLibrary};
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    Win32Services services;
    return tessarin::RunProgram(services.platform);
}
