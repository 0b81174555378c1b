#pragma once
#include <string>

#include "platform/platform.h"

namespace tessarin {

// The process after the toolkit has started: the units start in their order, the guard runs,
// the application gets its title, the main window is created and the message loop runs; then
// the units stop in reverse order. Answers the exit code, which is always 0. `configFile`,
// when not empty, names the configuration file in place of the usual places.
int RunProgram(Platform& platform, const std::string& configFile = {});

}  // namespace tessarin
