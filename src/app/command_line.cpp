#include "app/command_line.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

#include "app/history_command.h"

#ifndef TESSARIN_VERSION
#define TESSARIN_VERSION "2.0"
#endif

namespace tessarin {

namespace {

CommandLine Failure(std::string error) {
    CommandLine line;
    line.action = CommandLine::Action::Error;
    line.error = std::move(error);
    return line;
}

std::string AutostartUsage(const std::string& program) {
    return "Usage: " + program + " --autostart on|off\n";
}

}  // namespace

CommandLine ParseCommandLine(FrontEnd frontEnd, const std::vector<std::string>& arguments) {
    CommandLine line;
    if (IsHistoryCommand(arguments)) {
        line.action = CommandLine::Action::History;
        return line;
    }
    if (!arguments.empty() && arguments.front() == "status") {
        line.action = CommandLine::Action::Status;
        return line;
    }
    bool help = false;
    bool version = false;
    bool autostart = false;
    std::vector<std::string> given;
    // Every argument is checked before --help or --version is acted on: a list with anything
    // not understood is refused wherever that stands.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            help = true;
            continue;
        }
        if (argument == "--version") {
            version = true;
            continue;
        }
        if (frontEnd == FrontEnd::Window && argument == "--start-in-settings-folder") {
            line.startInSettingsFolder = true;
            continue;
        }
        // The options with a value, as "--name VALUE" or "--name=VALUE".
        // `only` empty: both programs take it. --autostart is the window program's alone: a
        // service does not log in.
        static constexpr struct {
            const char* name;
            const char* what;
            std::optional<FrontEnd> only;
        } kValued[] = {
            {"--config", "a path", FrontEnd::Headless},
            {"--log-level", "a level", std::nullopt},
            {"--autostart", "on or off", FrontEnd::Window},
            {"--metrics", "a port", FrontEnd::Headless},
            {"--metrics-file", "a path", FrontEnd::Headless},
        };
        const auto* option = std::find_if(std::begin(kValued), std::end(kValued), [&](const auto& o) {
            const std::string name = o.name;
            return (!o.only || *o.only == frontEnd) && (argument == name || argument.rfind(name + "=", 0) == 0);
        });
        if (option != std::end(kValued)) {
            const std::string name = option->name;
            std::string value;
            if (argument == name) {
                if (i + 1 == arguments.size()) return Failure("option '" + name + "' needs " + option->what);
                value = arguments[++i];
            } else {
                value = argument.substr(name.size() + 1);
            }
            if (value.empty()) {
                CommandLine failed = Failure("option '" + name + "' needs " + option->what);
                failed.autostartUsage = name == "--autostart";
                return failed;
            }
            if (std::find(given.begin(), given.end(), name) != given.end()) {
                return Failure("option '" + name + "' given twice");
            }
            given.push_back(name);
            if (name == "--config") {
                line.configFile = value;
            } else if (name == "--autostart") {
                if (value != "on" && value != "off") {
                    CommandLine failed = Failure("option '--autostart' takes on or off, not '" + value + "'");
                    failed.autostartUsage = true;
                    return failed;
                }
                autostart = true;
                line.autostart = value == "on" ? CommandLine::Autostart::On : CommandLine::Autostart::Off;
            } else if (name == "--log-level") {
                if (!ParseLogLevel(value, line.logLevel)) {
                    return Failure("option '--log-level' takes error, warning, info or debug, not '" + value + "'");
                }
            } else if (name == "--metrics") {
                if (!ParseListenAddress(value, line.metricsAddress, line.metricsPort)) {
                    return Failure("option '--metrics' takes [ADDRESS:]PORT, not '" + value + "'");
                }
                line.metrics = true;
            } else {
                line.metricsFile = value;
            }
            continue;
        }
        if (!argument.empty() && argument[0] == '-') return Failure("unknown option '" + argument + "'");
        return Failure("unexpected argument '" + argument + "'");
    }
    if (help) line.action = CommandLine::Action::Help;
    else if (version) line.action = CommandLine::Action::Version;
    else if (autostart) line.action = CommandLine::Action::Autostart;
    return line;
}

bool ParseListenAddress(const std::string& text, std::string& address, std::uint16_t& port) {
    const std::size_t colon = text.rfind(':');
    const std::string portText = colon == std::string::npos ? text : text.substr(colon + 1);
    if (portText.empty() || portText.size() > 5 ||
        portText.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long number = std::stoul(portText);
    if (number == 0 || number > 65535) return false;
    if (colon != std::string::npos) {
        const std::string named = text.substr(0, colon);
        // Four dotted numbers of 0 to 255 each, nothing else (no name to look up).
        unsigned parts[4];
        char end = 0;
        if (std::sscanf(named.c_str(), "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4 ||
            named.find_first_not_of("0123456789.") != std::string::npos) {
            return false;
        }
        for (const unsigned part : parts) {
            if (part > 255) return false;
        }
        address = named;
    }
    port = static_cast<std::uint16_t>(number);
    return true;
}

std::string UsageText(FrontEnd frontEnd, const std::string& program) {
    if (frontEnd == FrontEnd::Headless) {
        return "Usage: " + program + " [--config PATH] [--log-level LEVEL] [--metrics [ADDRESS:]PORT]\n"
               "                 [--metrics-file PATH]\n"
               "       " + program + " history [OPTIONS]  (the line's record: " + program + " history --help)\n"
               "       " + program + " status             (what the running copy last knew)\n"
               "Keeps the Internet link up and busy and publishes the machine's address, without a\n"
               "window: every event is one line on standard output.\n"
               "\n"
               "  --config PATH           the configuration file (default: VarnConfig.cfg next to the\n"
               "                          executable, or in $XDG_CONFIG_HOME/tessarin when that folder\n"
               "                          is not writable)\n"
               "  --log-level LEVEL       error, warning, info (the default) or debug: lines below it\n"
               "                          are not written\n"
               "  --metrics [ADDRESS:]PORT  serve the metrics for Prometheus on /metrics (on\n"
               "                          127.0.0.1 unless an address is named)\n"
               "  --metrics-file PATH     write the same metrics to PATH once a minute (for\n"
               "                          node_exporter's textfile collector)\n"
               "  --help                  print this and end\n"
               "  --version               print the version and end\n";
    }
    return "Usage: " + program + " [--log-level LEVEL] [--start-in-settings-folder]\n"
           "       " + program + " --autostart on|off\n"
           "       " + program + " history [OPTIONS]  (the line's record: " + program + " history --help)\n"
           "       " + program + " status             (what the running copy last knew)\n"
           "Keeps the Internet link up and busy and publishes the machine's address, in a small\n"
           "window; every event is also one line on standard error.\n"
           "\n"
           "  --log-level LEVEL  error, warning, info (the default) or debug: lines below it are\n"
           "                     not written\n"
           "  --start-in-settings-folder\n"
           "                     work in the folder of the configuration file, so a relative\n"
           "                     report name ([ServerFileName  ]) lands next to it (the desktop's\n"
           "                     menu entry starts the program so)\n"
           "  --autostart on|off start the program at login (an autostart entry for this user),\n"
           "                     or no longer; then end, starting nothing\n"
           "  --help             print this and end\n"
           "  --version          print the version and end\n";
}

std::string VersionText(const std::string& program) {
    return program + " " TESSARIN_VERSION "\n";
}

bool EndsBeforeStart(const CommandLine& line, FrontEnd frontEnd, const std::string& program,
                     int& exitCode) {
    switch (line.action) {
        case CommandLine::Action::Run:
        case CommandLine::Action::History:
        case CommandLine::Action::Status:
        case CommandLine::Action::Autostart: return false;
        case CommandLine::Action::Help:
            std::fputs(UsageText(frontEnd, program).c_str(), stdout);
            exitCode = 0;
            break;
        case CommandLine::Action::Version:
            std::fputs(VersionText(program).c_str(), stdout);
            exitCode = 0;
            break;
        case CommandLine::Action::Error:
            std::fputs((program + ": " + line.error + "\n" +
                        (line.autostartUsage ? AutostartUsage(program) : std::string()) + "Try '" + program +
                        " --help'.\n")
                           .c_str(),
                       stderr);
            exitCode = kUsageExitCode;
            break;
    }
    std::fflush(stdout);
    return true;
}

NamedConfigFileLog::NamedConfigFileLog(EventLog& log, Files& files, std::string configFile)
    : log_(log),
      files_(files),
      configFile_(std::move(configFile)),
      existedAtStart_(configFile_.empty() || files_.FileExists(configFile_)),
      looking_(!existedAtStart_) {}

void NamedConfigFileLog::Write(const std::string& line, LogLevel level) {
    if (looking_) {
        if (files_.FileExists(configFile_)) {
            looking_ = false;
            log_.Write("Created the configuration file '" + configFile_ + "' with the defaults");
        } else if (level == LogLevel::Error) {
            looking_ = false;
        }
    }
    log_.Write(line, level);
}

}  // namespace tessarin
