#pragma once
// Whole files on Win32, through the ANSI file calls. The user's own folder is
// %APPDATA%\Tessarin\; a replaced file is readable and writable by its owner only. A plain
// write refuses a symbolic link (a reparse point) whose owner is neither the user, the
// administrators nor the system. A replacement takes the name itself (a link there is
// replaced, not followed) and never writes in place: when no temporary file can be made next
// to the file, it fails and the file stays as it was.
#include "platform/files.h"

namespace tessarin::win32 {

class Win32Files : public Files {
public:
    bool FileExists(const std::string& path) override;
    bool IsWritableFolder(const std::string& folder) override;
    std::string UserConfigFolder() override;
    bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason) override;
    bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& reason) override;
    bool ReplacePrivateFile(const std::string& path, const std::string& bytes, std::string& reason) override;
    // The "<name>.new-<process id>" files an interrupted ReplacePrivateFile left.
    void RemoveLeftoverTemporaries(const std::string& path) override;
};

// The system's text for an error code, without its line end.
std::string SystemErrorText(unsigned long code);

}  // namespace tessarin::win32
