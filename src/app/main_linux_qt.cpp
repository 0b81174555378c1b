// The Linux desktop program: the Linux kernel services joined with the Qt window. The command
// line is read first (--help, --version and --autostart end before anything starts, and
// --start-in-settings-folder changes the working folder before anything else runs); then the
// toolkit's application object, the program runs its units in order, and the services go
// last. Every event is also a line on standard error, which never holds the window up.
#include <sys/prctl.h>

#include <unistd.h>

#include <QApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/autostart_command.h"
#include "app/command_line.h"
#include "app/linux_commands.h"
#include "app/program.h"
#include "app/service_outputs.h"
#include "app/settings_folder.h"
#include "app/single_instance_guard.h"
#include "app/status_command.h"
#include "base/file_paths.h"
#include "platform/linux/child_process.h"
#include "platform/linux/desktop_viewer.h"
#include "platform/linux/ftp_upload_helper.h"
#include "platform/linux/linux_files.h"
#include "platform/linux/linux_icmp_library.h"
#include "platform/linux/linux_internet.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/linux_kernel.h"
#include "platform/linux/linux_sockets.h"
#include "platform/linux/record_file_calls.h"
#include "platform/linux/running_copy_socket.h"
#include "platform/linux/stream_event_log.h"
#include "platform/linux/termination_signals.h"
#include "platform/qt/qt_toolkit.h"
#include "record/sqlite_db.h"

namespace {

// Everything the program uses, in the order it must start: Qt first, since the toolkit and
// the sockets' read notices need its application object.
struct LinuxQtServices {
    LinuxQtServices(int& argc, char** argv, tessarin::LogLevel lowest) : application(argc, argv) {
        log.SetLowestLevel(lowest);
        toolkit.SetEventLog(log);
        toolkit.SetRunningCopyLine(runningCopy);
        toolkit.EndSessionWhenReadable(tessarin::linux_platform::TerminationSignalDescriptor(),
                                       tessarin::linux_platform::DrainTerminationSignals);
        // A copy killed during an upload left the host route to the server out: back first.
        ipHelper.SetEventLog(log);
        ipHelper.RestoreRemovedRoutes();
    }

    QApplication application;
    tessarin::linux_platform::StreamEventLog log{STDERR_FILENO};
    tessarin::linux_platform::LinuxKernel kernel;
    tessarin::linux_platform::LinuxFiles files;
    tessarin::qt::QtToolkit toolkit;
    // Beside the instance lock: a second start calls the copy that runs to show its window.
    tessarin::linux_platform::RunningCopySocket runningCopy{tessarin::kGuardMutexName};
    // The services that wait keep the window alive meanwhile and end their wait on a close.
    tessarin::linux_platform::LinuxInternet internet{toolkit};
    tessarin::linux_platform::LinuxIpHelper ipHelper;
    tessarin::linux_platform::LinuxSockets sockets{toolkit, toolkit};
    tessarin::linux_platform::LinuxIcmpLibrary icmpLibrary{toolkit};
    tessarin::linux_platform::DesktopViewer viewer{toolkit};
    tessarin::Platform platform{kernel, files, toolkit, internet, ipHelper, sockets, icmpLibrary, log, viewer};
};

LinuxQtServices* running = nullptr;

// Qt's own warnings go the way of the log, which never waits for standard error; in Qt's
// form, without a time stamp. Qt may warn from its own threads.
std::atomic<tessarin::linux_platform::StreamEventLog*> qtMessageLog{nullptr};

tessarin::LogLevel QtMessageLevel(QtMsgType type) {
    switch (type) {
        case QtDebugMsg: return tessarin::LogLevel::Debug;
        case QtInfoMsg: return tessarin::LogLevel::Info;
        case QtWarningMsg: return tessarin::LogLevel::Warning;
        case QtCriticalMsg:
        case QtFatalMsg: return tessarin::LogLevel::Error;
    }
    return tessarin::LogLevel::Warning;
}

void QtMessageToTheLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (auto* log = qtMessageLog.load()) {
        log->WriteForeignLine(qFormatLogMessage(type, context, message).toStdString(), QtMessageLevel(type));
    }
}

// Qt ends the process with exit(1) when the X server goes away. What a session end would
// keep is kept then too, and the program ends as after any other session end.
void SaveWhenTheDisplayWentAway() {
    if (running == nullptr) return;
    LinuxQtServices* services = running;
    running = nullptr;
    services->toolkit.SaveForLostDisplay();
    // A dial may be waiting further up the stack, which _exit never returns to.
    tessarin::linux_platform::KillRunningHelpers();
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    // Started again by itself for one upload (ftp_upload_helper.h): nothing else of the program runs.
    if (argc == 2 && std::string(argv[1]) == tessarin::linux_platform::kUploadHelperMode) {
        return tessarin::linux_platform::RunUploadHelper();
    }
    // Also before the help text: a reader that went away is an error of the write, not the end.
    tessarin::linux_platform::IgnoreBrokenPipes();
    // Every file of the record, the history command's too, is opened under the files' rule.
    tessarin::UseRecordFileCalls(tessarin::linux_platform::RecordFileRule());
    const std::string program = argc > 0 && argv[0][0] != '\0' ? tessarin::ExtractFileName(argv[0]) : "tessarin";
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const tessarin::CommandLine line = tessarin::ParseCommandLine(tessarin::FrontEnd::Window, arguments);
    // The record or the running copy's state read back: no monitor, no guard, no display.
    if (const std::optional<int> code = tessarin::RunLinuxCommand(line, arguments, program)) return *code;
    if (line.action == tessarin::CommandLine::Action::Autostart) {
        tessarin::linux_platform::LinuxKernel kernel;
        return tessarin::RunAutostartCommand(line.autostart, kernel.ExecutablePath(), program);
    }
    int exitCode = 0;
    if (tessarin::EndsBeforeStart(line, tessarin::FrontEnd::Window, program, exitCode)) return exitCode;
    if (line.startInSettingsFolder) {
        tessarin::linux_platform::LinuxKernel kernel;
        tessarin::linux_platform::LinuxFiles files;
        if (const std::string error = tessarin::StartInSettingsFolder(kernel, files); !error.empty()) {
            std::fputs((program + ": " + error + "\n").c_str(), stderr);
            return 1;
        }
    }
    // The FTP password is in memory: no core dump, no ptrace by other processes of the user.
    prctl(PR_SET_DUMPABLE, 0);
    // Qt's own options (-platform, -style, ...) were refused above: Qt sees no argument.
    static int qtArgc = 1;
    LinuxQtServices services(qtArgc, argv, line.logLevel);
    running = &services;
    qtMessageLog = &services.log;
    qInstallMessageHandler(QtMessageToTheLog);
    std::atexit(SaveWhenTheDisplayWentAway);
    // The status file for `tessarin status`.
    tessarin::SystemUtcClock clock;
    const std::string runtime = tessarin::linux_platform::RuntimeDirectory();
    tessarin::ServiceOutputs outputs(clock, services.files, services.log, getpid(),
                                     runtime.empty() ? std::string() : runtime + "/" + tessarin::kStatusFileName, {},
                                     {});
    const int code = tessarin::RunProgram(services.platform, {}, &outputs);
    qInstallMessageHandler(nullptr);
    qtMessageLog = nullptr;
    running = nullptr;
    return code;
}
