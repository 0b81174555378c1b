#pragma once
// The command line of both programs: --help and --version print and end; --log-level LEVEL
// drops the log's lines below it; the window program also takes --start-in-settings-folder
// (app/settings_folder.h) and --autostart on|off (which writes or removes the login entry and
// ends); the headless one takes --config PATH and the metrics' --metrics [ADDRESS:]PORT and
// --metrics-file PATH. Anything else is an error (exit code 2),
// wherever it stands, also beside --help or --version; nothing else changes what the program
// does. `history` and `status` as the first argument are commands of their own
// (app/history_command.h, app/status_command.h), which read the rest.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/event_log.h"
#include "platform/files.h"

namespace tessarin {

enum class FrontEnd { Window, Headless };

struct CommandLine {
    enum class Action { Run, Help, Version, Error, History, Status, Autostart };
    Action action = Action::Run;
    std::string configFile;  // --config PATH; empty when not given
    // --start-in-settings-folder: the working folder is the configuration file's before the
    // program starts.
    bool startInSettingsFolder = false;
    // --autostart: whether the login entry is to be there, for Action::Autostart.
    enum class Autostart { On, Off };
    Autostart autostart = Autostart::Off;
    LogLevel logLevel = LogLevel::Info;
    // --metrics: where the metrics are served; off unless given, on loopback unless an
    // address is named.
    bool metrics = false;
    std::string metricsAddress = "127.0.0.1";
    std::uint16_t metricsPort = 0;
    std::string metricsFile;  // --metrics-file PATH; empty when not given
    std::string error;       // what was wrong, for Action::Error
    // For Action::Error: the option's own usage line is printed with the error.
    bool autostartUsage = false;
};

// `arguments` without the program's name.
CommandLine ParseCommandLine(FrontEnd frontEnd, const std::vector<std::string>& arguments);

// "[ADDRESS:]PORT" for --metrics: a port 1 to 65535, after a dotted IPv4 address when one is
// named. Answers false for anything else.
bool ParseListenAddress(const std::string& text, std::string& address, std::uint16_t& port);

// The texts printed for --help and --version; `program` is the name it was started by.
std::string UsageText(FrontEnd frontEnd, const std::string& program);
std::string VersionText(const std::string& program);

// The exit code of a command line in error.
inline constexpr int kUsageExitCode = 2;

// For an action other than Run: prints what it asks for (help and version on standard
// output, an error and a hint on standard error), sets the exit code and answers true.
// Answers false for Run, History, Status and Autostart (which the caller runs without starting
// the monitor).
bool EndsBeforeStart(const CommandLine& line, FrontEnd frontEnd, const std::string& program,
                     int& exitCode);

// The log of a run whose configuration file was named on the command line. When that file did
// not exist at the start, the first line written once it does (the main window's creation
// makes it with the defaults before it logs anything; only the start line may come first) is
// preceded by one that says so; a file that could not be made is told by the error that comes
// instead, and nothing is looked for after an error. Every line goes to `log` as it is. `log`
// and `files` must outlive it.
class NamedConfigFileLog : public EventLog {
public:
    NamedConfigFileLog(EventLog& log, Files& files, std::string configFile);
    using EventLog::Write;
    void Write(const std::string& line, LogLevel level) override;

private:
    EventLog& log_;
    Files& files_;
    std::string configFile_;
    bool existedAtStart_;
    bool looking_;  // for the file to come, until it has or an error came
};

}  // namespace tessarin
