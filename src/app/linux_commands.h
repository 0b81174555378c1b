#pragma once
// The commands both Linux programs answer without starting the monitor: `history` (the record
// read back) and `status` (the running copy's state). Neither needs a display, the guard or
// the network.
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace tessarin {

// The exit code when `line` asks for one of these commands, nothing when it asks for the monitor.
std::optional<int> RunLinuxCommand(const CommandLine& line, const std::vector<std::string>& arguments,
                                   const std::string& program);

}  // namespace tessarin
