#pragma once
#include "platform/files.h"

namespace tessarin::linux_platform {

class LinuxFiles : public Files {
public:
    bool FileExists(const std::string& path) override;
    bool IsWritableFolder(const std::string& folder) override;
    // $XDG_CONFIG_HOME/tessarin/, or ~/.config/tessarin/ when that is not set.
    std::string UserConfigFolder() override;
    bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason) override;
    bool WriteWholeFile(const std::string& path, const std::string& bytes,
                        std::string& reason) override;
    // A private temporary file in the same folder, flushed to disk, then renamed over the
    // old one: a full disk or a kill mid-write leaves the previous file whole.
    bool ReplacePrivateFile(const std::string& path, const std::string& bytes,
                            std::string& reason) override;
};

}  // namespace tessarin::linux_platform
