#include "persistence/config_location.h"

#include "base/file_paths.h"

namespace tessarin {

std::string ConfigFileInUse(Kernel& kernel, Files& files, const std::string& named, const std::string& fileName) {
    if (!named.empty()) return named;
    std::string folder = ExtractFilePath(kernel.ExecutablePath());
    const std::string name = ExtractFileName(fileName);
    if (!files.FileExists(folder + name) && !files.IsWritableFolder(folder)) {
        const std::string own = files.UserConfigFolder();
        if (!own.empty()) folder = own;
    }
    return folder + name;
}

}  // namespace tessarin
