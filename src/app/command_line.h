#pragma once
// The command line of both programs: --help and --version print and end; the headless one
// also takes --config PATH. Anything else is an error (exit code 2); nothing else changes
// what the program does.
#include <string>
#include <vector>

namespace tessarin {

enum class FrontEnd { Window, Headless };

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::string configFile;  // --config PATH; empty when not given
    std::string error;       // what was wrong, for Action::Error
};

// `arguments` without the program's name.
CommandLine ParseCommandLine(FrontEnd frontEnd, const std::vector<std::string>& arguments);

// The texts printed for --help and --version; `program` is the name it was started by.
std::string UsageText(FrontEnd frontEnd, const std::string& program);
std::string VersionText(const std::string& program);

// The exit code of a command line in error.
inline constexpr int kUsageExitCode = 2;

// For an action other than Run: prints what it asks for (help and version on standard
// output, an error and a hint on standard error), sets the exit code and answers true.
// Answers false for Run.
bool EndsBeforeStart(const CommandLine& line, FrontEnd frontEnd, const std::string& program,
                     int& exitCode);

}  // namespace tessarin
