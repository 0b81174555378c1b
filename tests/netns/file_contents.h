#pragma once
// A file's bytes as the tests of real files read them back.
#include <fstream>
#include <sstream>
#include <string>

namespace tessarin::testing_netns {

inline std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tessarin::testing_netns
