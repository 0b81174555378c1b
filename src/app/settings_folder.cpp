#include "app/settings_folder.h"

#include "base/file_paths.h"
#include "persistence/config_location.h"
#include "state/monitor_state.h"

namespace tessarin {

std::string SettingsFolder(Kernel& kernel, Files& files) {
    return ExtractFilePath(ConfigFileInUse(kernel, files, {}, MonitorState{}.ConfigFileName));
}

std::string StartInSettingsFolder(Kernel& kernel, Files& files) {
    const std::string folder = SettingsFolder(kernel, files);
    if (folder.empty()) return "Cannot start in the settings folder: the program's own path is unknown";
    std::string reason;
    if (kernel.SetCurrentDirectoryA(folder, reason)) return {};
    return "Cannot start in the settings folder '" + folder + "': " + reason;
}

}  // namespace tessarin
