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
    // Symbolic links anywhere in the path are followed only when they are this user's own or
    // root's; another user's link is refused ("Refusing to follow a link owned by another
    // user") and nothing is written.
    bool WriteWholeFile(const std::string& path, const std::string& bytes,
                        std::string& reason) override;
    // Through symbolic links, under the same rule as WriteWholeFile, to the file they lead to: a
    // private temporary file next to that file ("NAME.new-XXXXXX"), flushed to disk, then
    // renamed over it, so a full disk or a kill mid-write leaves the previous file whole. When
    // that folder takes no new file, an existing file is written in place, with the room for
    // the new text reserved first and the old text put back when a write fails half-way.
    bool ReplacePrivateFile(const std::string& path, const std::string& bytes,
                            std::string& reason) override;
    void RemoveLeftoverTemporaries(const std::string& path) override;
};

// The user's folder of settings: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config
// ($HOME's, or the home the user database names); empty when there is none. Not made here.
std::string UserConfigHome();

}  // namespace tessarin::linux_platform
