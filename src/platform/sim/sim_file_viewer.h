#pragma once
// A viewer for tests: writes down the files it was asked to show, or fails as arranged.
#include <string>
#include <vector>

#include "platform/file_viewer.h"

namespace tessarin::sim {

class SimFileViewer : public FileViewer {
public:
    std::string TemporaryFolder() override { return temporaryFolder; }
    bool Open(const std::string& path, std::string& reason) override {
        if (!failure.empty()) {
            reason = failure;
            return false;
        }
        opened.push_back(path);
        return true;
    }

    std::string temporaryFolder = "/tmp/tessarin-1000/";
    std::string failure;               // when set, every Open fails with this reason
    std::vector<std::string> opened;   // the paths shown, in order
};

}  // namespace tessarin::sim
