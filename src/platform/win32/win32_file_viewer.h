#pragma once
// The desktop's viewer on Windows: ShellExecuteW's "open" verb, the program the user chose for
// the file's kind; the temporary folder is the user's own (GetTempPathA).
#include <string>

#include "platform/file_viewer.h"

namespace tessarin::win32 {

class Win32FileViewer : public FileViewer {
public:
    std::string TemporaryFolder() override;
    bool Open(const std::string& path, std::string& reason) override;
};

}  // namespace tessarin::win32
