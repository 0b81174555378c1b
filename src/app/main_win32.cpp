// The Windows desktop program: the Win32 services joined with the native window. The toolkit
// comes first (its hidden application window owns everything shown), the program runs its
// units in order, and the services go last. `history` first prints the record to the console or
// the file it was started with, and nothing else starts; the rest is the window program's
// command line (app/command_line.h), read before anything starts: --start-in-settings-folder
// (the Start-menu entry's) changes the working folder first; --autostart is not for Windows,
// where the installer's option starts the program at logon.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/history_command.h"
#include "app/program.h"
#include "app/settings_folder.h"
#include "platform/win32/win32_file_viewer.h"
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
    tessarin::win32::Win32FileViewer viewer;
    tessarin::Platform platform{kernel,  files,       toolkit, internet, ipHelper, sockets, icmpLibrary,
                                tessarin::DiscardedEventLog::Instance(), viewer};
};

// A window program has no console of its own. Output redirected to a file or a pipe arrives
// as the standard handles, which the C runtime has already bound; otherwise the console of
// the command prompt that started the program is taken, when there is one. Answers whether
// the output goes anywhere.
bool WriteWhereStarted() {
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN) return true;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    // The streams are bound anew to the console; their results are of no use if it fails.
    (void)std::freopen("CONOUT$", "w", stdout);
    (void)std::freopen("CONOUT$", "w", stderr);
    return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const std::vector<std::string> arguments(__argv + (__argc > 0 ? 1 : 0), __argv + __argc);
    if (tessarin::IsHistoryCommand(arguments)) {
        WriteWhereStarted();
        tessarin::win32::Win32Kernel kernel;
        tessarin::win32::Win32Files files;
        return tessarin::RunHistoryCommandOnStdio(arguments, "tessarin.exe", kernel, files);
    }
    const std::string program = "tessarin.exe";
    const tessarin::CommandLine line = tessarin::ParseCommandLine(tessarin::FrontEnd::Window, arguments);
    if (line.action == tessarin::CommandLine::Action::Autostart ||
        line.action == tessarin::CommandLine::Action::Status) {
        const std::string what = line.action == tessarin::CommandLine::Action::Autostart
                                     ? "--autostart is not available on Windows (the installer's option starts "
                                       "Tessarin at logon)"
                                     : "status is not available on Windows";
        WriteWhereStarted();
        std::fputs((program + ": " + what + "\n").c_str(), stderr);
        return tessarin::kUsageExitCode;
    }
    if (line.action != tessarin::CommandLine::Action::Run) WriteWhereStarted();
    int exitCode = 0;
    if (tessarin::EndsBeforeStart(line, tessarin::FrontEnd::Window, program, exitCode)) return exitCode;
    if (line.startInSettingsFolder) {
        tessarin::win32::Win32Kernel kernel;
        tessarin::win32::Win32Files files;
        if (const std::string error = tessarin::StartInSettingsFolder(kernel, files); !error.empty()) {
            // Started from the Start menu there is no console to tell it: a box then.
            if (WriteWhereStarted()) {
                std::fputs((program + ": " + error + "\n").c_str(), stderr);
            } else {
                MessageBoxA(nullptr, error.c_str(), "Tessarin", MB_OK | MB_ICONERROR);
            }
            return 1;
        }
    }
    Win32Services services;
    return tessarin::RunProgram(services.platform);
}
