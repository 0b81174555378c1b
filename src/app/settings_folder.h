#pragma once
// The settings folder: the folder of the configuration file in use (next to the executable, or
// the user's own folder for an installed copy: persistence/config_location.h). A copy
// started in it (--start-in-settings-folder, as the desktop's menu entries start it) reads the
// relative names of its configuration file, the report's among them, against it, so the report
// lands next to the configuration file and not in whatever folder the launcher was in.
#include <string>

#include "platform/files.h"
#include "platform/kernel.h"

namespace tessarin {

// The folder, with its trailing separator; the user's own folder is made when it is the one
// (as for the configuration file). Empty when the executable's own path cannot be had.
std::string SettingsFolder(Kernel& kernel, Files& files);

// Makes the settings folder the working folder. Answers an empty text when done, else the
// message that says why not: "Cannot start in the settings folder 'FOLDER': REASON".
std::string StartInSettingsFolder(Kernel& kernel, Files& files);

}  // namespace tessarin
