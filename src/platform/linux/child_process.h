#pragma once
// Running a helper program: argv only, never through a shell; standard input from /dev/null.
#include <string>
#include <vector>

namespace tessarin::linux_platform {

// Runs the program and waits for it. Answers its exit status, or -1 when it could not be
// started or did not exit normally. When `output` is given it receives the standard output.
int RunHelper(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace tessarin::linux_platform
