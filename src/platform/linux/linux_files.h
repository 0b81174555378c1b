#pragma once
#include "platform/files.h"

namespace tessarin::linux_platform {

class LinuxFiles : public Files {
public:
    bool FileExists(const std::string& path) override;
    bool IsWritableFolder(const std::string& folder) override;
    // $XDG_CONFIG_HOME/tessarin/, or ~/.config/tessarin/ when that is not set.
    std::string UserConfigFolder() override;
    // Refuse what is not a regular file ("Not a regular file", "Is a directory") without
    // waiting: a FIFO never holds up the open.
    bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason) override;
    bool WriteWholeFile(const std::string& path, const std::string& bytes,
                        std::string& reason) override;
    // Through symbolic links to the file they lead to: a private temporary file next to that
    // file ("NAME.new-XXXXXX"), flushed to disk, then renamed over it, so a full disk or a
    // kill mid-write leaves the previous file whole. When that folder takes no new file, an
    // existing file is written in place instead.
    bool ReplacePrivateFile(const std::string& path, const std::string& bytes,
                            std::string& reason) override;
    void RemoveLeftoverTemporaries(const std::string& path) override;
};

// The file a path finally names, its symbolic links followed (also to a target that does not
// exist yet); the path itself when it is no link.
std::string FinalTarget(const std::string& path);

}  // namespace tessarin::linux_platform
