#include "platform/sim/sim_files.h"

namespace tessarin::sim {

bool SimFiles::ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason) {
    if (!readFailure.empty()) {
        reason = readFailure;
        return false;
    }
    const auto it = files.find(path);
    if (it == files.end()) {
        reason = "No such file or directory";
        return false;
    }
    bytes = it->second;
    return true;
}

bool SimFiles::WriteWholeFile(const std::string& path, const std::string& bytes,
                              std::string& reason) {
    const auto failing = failingPaths.find(path);
    if (failing != failingPaths.end()) {
        reason = failing->second;
        return false;
    }
    files[path] = bytes;
    return true;
}

bool SimFiles::ReplacePrivateFile(const std::string& path, const std::string& bytes,
                                  std::string& reason) {
    if (!writeFailure.empty()) {
        reason = writeFailure;
        return false;
    }
    files[path] = bytes;
    ++writes;
    return true;
}

}  // namespace tessarin::sim
