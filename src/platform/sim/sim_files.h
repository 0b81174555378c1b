#pragma once
// Files kept in memory, with failures a test can arrange.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"

namespace tessarin::sim {

class SimFiles : public Files {
public:
    bool FileExists(const std::string& path) override { return files.count(path) != 0; }
    bool IsWritableFolder(const std::string& folder) override { return readOnlyFolders.count(folder) == 0; }
    std::string UserConfigFolder() override { return userConfigFolder; }
    bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason) override;
    bool WriteWholeFile(const std::string& path, const std::string& bytes,
                        std::string& reason) override;
    bool ReplacePrivateFile(const std::string& path, const std::string& bytes,
                            std::string& reason) override;
    // Nothing is left over in memory; counted so a test sees the call.
    void RemoveLeftoverTemporaries(const std::string& path) override { leftoverCleanups.push_back(path); }

    std::map<std::string, std::string> files;
    std::string readFailure;   // when set, every read fails with this reason
    std::string writeFailure;  // when set, every write fails with this reason
    std::set<std::string> readOnlyFolders;  // with their trailing separator
    std::string userConfigFolder = "/home/user/.config/tessarin/";
    int writes = 0;            // successful replacements (the configuration file's way)
    std::map<std::string, std::string> failingPaths;  // plain writes there fail, with the reason
    std::vector<std::string> leftoverCleanups;  // the paths RemoveLeftoverTemporaries was given
};

}  // namespace tessarin::sim
