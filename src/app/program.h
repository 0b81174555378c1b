#pragma once
#include <string>

#include "platform/platform.h"
#include "record/recorder.h"

namespace tessarin {

// The process after the toolkit has started: the units start in their order, the guard runs,
// the application gets its title, the main window is created and the message loop runs; then
// the units stop in reverse order. Answers the exit code, which is always 0. `configFile`,
// when not empty, names the configuration file in place of the usual places. The line's
// record is kept in the history file beside the configuration file in use, on the machine's
// clock and in its time zone; it is made once the guard has let this copy run. `alongside`,
// when given, is told everything the history is told (the service's metrics and status file),
// from the same calls. The log gets a line when this copy starts (past the guard) and stops.
int RunProgram(Platform& platform, const std::string& configFile = {}, Recorder* alongside = nullptr);

// The same, telling `recorder` what happens instead (tests, benchmarks).
int RunProgramWithRecorder(Platform& platform, Recorder& recorder, const std::string& configFile = {});

}  // namespace tessarin
