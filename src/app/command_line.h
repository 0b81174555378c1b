#pragma once
// The command line of both programs: --help and --version print and end; the headless one
// also takes --config PATH. Anything else is an error (exit code 2), wherever it stands, also
// beside --help or --version; nothing else changes what the program does. `history` as the
// first argument is a command of its own (app/history_command.h), which reads the rest.
#include <string>
#include <vector>

#include "platform/event_log.h"
#include "platform/files.h"

namespace tessarin {

enum class FrontEnd { Window, Headless };

struct CommandLine {
    enum class Action { Run, Help, Version, Error, History };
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
// Answers false for Run and History (which the caller runs without starting the monitor).
bool EndsBeforeStart(const CommandLine& line, FrontEnd frontEnd, const std::string& program,
                     int& exitCode);

// The log of a run whose configuration file was named on the command line. When that file did
// not exist at the start and does by the first line of the log (the main window's creation
// makes it with the defaults before anything is logged), that first line is preceded by one
// that says so; a file that could not be made is told by the error that comes instead. Every
// line then goes to `log` as it is. `log` and `files` must outlive it.
class NamedConfigFileLog : public EventLog {
public:
    NamedConfigFileLog(EventLog& log, Files& files, std::string configFile);
    using EventLog::Write;
    void Write(const std::string& line, LogLevel level) override;

private:
    EventLog& log_;
    Files& files_;
    std::string configFile_;
    bool firstLine_ = true;
    bool existedAtStart_;
};

}  // namespace tessarin
