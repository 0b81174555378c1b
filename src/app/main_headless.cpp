// The headless program, for machines without a display: the Linux kernel services joined with
// the console toolkit, a plain poll loop. Every event is a line on standard output, which
// never holds the loop up (a reader that is slow or gone costs lines, not the monitor).
// SIGTERM, SIGHUP and SIGINT save the configuration and end the program with 0. Under systemd
// (Type=notify) it says when it is ready, how the line is doing and that it is alive.
#include <sys/prctl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/linux_commands.h"
#include "app/program.h"
#include "app/service_outputs.h"
#include "app/single_instance_guard.h"
#include "app/status_command.h"
#include "base/file_paths.h"
#include "platform/console/console_toolkit.h"
#include "platform/linux/ftp_upload_helper.h"
#include "platform/linux/linux_files.h"
#include "platform/linux/linux_icmp_library.h"
#include "platform/linux/linux_internet.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/linux_kernel.h"
#include "platform/linux/linux_sockets.h"
#include "platform/linux/record_file_calls.h"
#include "platform/linux/metrics_http_server.h"
#include "platform/linux/public_file.h"
#include "platform/linux/stream_event_log.h"
#include "platform/linux/systemd_notify.h"
#include "platform/linux/termination_signals.h"
#include "record/sqlite_db.h"

namespace {

// Everything the program uses, in the order it must start: the log first, since the toolkit
// writes to it, and the toolkit before the sockets, which it tells when they are readable.
struct HeadlessServices {
    HeadlessServices(const std::string& configFile, tessarin::LogLevel lowest) : log(stream, files, configFile) {
        stream.SetLowestLevel(lowest);
        toolkit.EndSessionWhenReadable(tessarin::linux_platform::TerminationSignalDescriptor(),
                                       tessarin::linux_platform::DrainTerminationSignals);
        toolkit.ReportLifeTo(serviceManager);
        // A copy killed during an upload left the host route to the server out: back first.
        ipHelper.SetEventLog(log);
        ipHelper.RestoreRemovedRoutes();
    }

    // First: it takes the notify socket out of the environment before any child is started.
    tessarin::linux_platform::SystemdNotify serviceManager;
    tessarin::linux_platform::StreamEventLog stream{STDOUT_FILENO};
    tessarin::linux_platform::LinuxKernel kernel;
    tessarin::linux_platform::LinuxFiles files;
    // The toolkit's lines too, so that a file named on the command line and made with the
    // defaults is told before anything else.
    tessarin::NamedConfigFileLog log;
    tessarin::console::ConsoleToolkit toolkit{log};
    // The waits (a dial, a look-up, an upload, a library ping) pass through the loop, so a
    // termination request ends them at once.
    tessarin::linux_platform::LinuxInternet internet{toolkit};
    tessarin::linux_platform::LinuxIpHelper ipHelper;
    tessarin::linux_platform::LinuxSockets sockets{toolkit, toolkit};
    tessarin::linux_platform::LinuxIcmpLibrary icmpLibrary{toolkit};
    tessarin::Platform platform{kernel,
                                files,
                                toolkit,
                                internet,
                                ipHelper,
                                sockets,
                                icmpLibrary,
                                log,
                                tessarin::NoFileViewer::Instance(),  // no desktop to show a file on
                                serviceManager};
};

// What those who watch the service from outside read: the status file, and the metrics on
// HTTP and in a file when the command line asks for them.
struct ServiceWatch {
    ServiceWatch(HeadlessServices& services, const tessarin::CommandLine& line)
        : outputs(clock, services.files, services.log, getpid(), StatusFilePath(), line.metricsFile,
                  tessarin::linux_platform::ReplacePublicFile) {
        if (!line.metrics) return;
        outputs.onStarted = [this, &services, line] {
            server.emplace(services.toolkit, services.toolkit, [this] { return outputs.MetricsNow(); });
            std::string reason;
            const std::string where = line.metricsAddress + ":" + std::to_string(line.metricsPort);
            if (server->Start(line.metricsAddress, line.metricsPort, reason)) {
                services.log.Write("Metrics served on http://" + where + "/metrics");
            } else {
                services.log.Write("Metrics not served: " + reason, tessarin::LogLevel::Error);
                server.reset();
            }
        };
        outputs.onHeartbeat = [this] {
            if (server) server->Serve();
        };
    }
    static std::string StatusFilePath() {
        const std::string folder = tessarin::linux_platform::RuntimeDirectory();
        return folder.empty() ? std::string() : folder + "/" + tessarin::kStatusFileName;
    }

    tessarin::SystemUtcClock clock;
    tessarin::ServiceOutputs outputs;
    std::optional<tessarin::linux_platform::MetricsHttpServer> server;
};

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
    const std::string program = argc > 0 && argv[0][0] != '\0' ? tessarin::ExtractFileName(argv[0]) : "tessarind";
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const tessarin::CommandLine line = tessarin::ParseCommandLine(tessarin::FrontEnd::Headless, arguments);
    // The record or the running copy's state read back: no monitor, no guard, no display.
    if (const std::optional<int> code = tessarin::RunLinuxCommand(line, arguments, program)) return *code;
    int exitCode = 0;
    if (tessarin::EndsBeforeStart(line, tessarin::FrontEnd::Headless, program, exitCode)) return exitCode;
    // The FTP password is in memory: no core dump, no ptrace by other processes of the user.
    prctl(PR_SET_DUMPABLE, 0);
    HeadlessServices services(line.configFile, line.logLevel);
    ServiceWatch watch(services, line);
    return tessarin::RunProgram(services.platform, line.configFile, &watch.outputs);
}
