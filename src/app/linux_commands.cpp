#include "app/linux_commands.h"

#include "app/history_command.h"
#include "app/single_instance_guard.h"
#include "app/status_command.h"
#include "platform/linux/instance_probe.h"
#include "platform/linux/linux_files.h"
#include "platform/linux/linux_kernel.h"

namespace tessarin {

std::optional<int> RunLinuxCommand(const CommandLine& line, const std::vector<std::string>& arguments,
                                   const std::string& program) {
    if (line.action == CommandLine::Action::History) {
        linux_platform::LinuxKernel kernel;
        linux_platform::LinuxFiles files;
        return RunHistoryCommandOnStdio(arguments, program, kernel, files);
    }
    if (line.action == CommandLine::Action::Status) {
        const linux_platform::RunningStatus read = linux_platform::ReadRunningStatus(kStatusFileName, kGuardMutexName);
        return RunStatusCommandOnStdio(arguments, program, {read.present, read.text, read.problem, read.running});
    }
    return std::nullopt;
}

}  // namespace tessarin
