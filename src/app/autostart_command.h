#pragma once
// `tessarin --autostart on|off`: the window program's login entry for this user written or
// removed (platform/linux/autostart_entry.h), and nothing else: no window, no guard, no network.
#include <string>

#include "app/command_line.h"

namespace tessarin {

// What was done goes to standard output, a failure to standard error. Answers the exit code:
// 0 when the entry is as asked (also for `off` when there was none), 1 when it cannot be made so.
int RunAutostartCommand(CommandLine::Autostart wanted, const std::string& executable, const std::string& program);

}  // namespace tessarin
