#include "app/command_line.h"

#include <cstdio>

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

}  // namespace

CommandLine ParseCommandLine(FrontEnd frontEnd, const std::vector<std::string>& arguments) {
    CommandLine line;
    if (IsHistoryCommand(arguments)) {
        line.action = CommandLine::Action::History;
        return line;
    }
    bool configGiven = false;
    bool help = false;
    bool version = false;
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
        if (frontEnd == FrontEnd::Headless && (argument == "--config" || argument.rfind("--config=", 0) == 0)) {
            std::string path;
            if (argument == "--config") {
                if (i + 1 == arguments.size()) return Failure("option '--config' needs a path");
                path = arguments[++i];
            } else {
                path = argument.substr(9);
            }
            if (path.empty()) return Failure("option '--config' needs a path");
            if (configGiven) return Failure("option '--config' given twice");
            configGiven = true;
            line.configFile = path;
            continue;
        }
        if (!argument.empty() && argument[0] == '-') return Failure("unknown option '" + argument + "'");
        return Failure("unexpected argument '" + argument + "'");
    }
    if (help) line.action = CommandLine::Action::Help;
    else if (version) line.action = CommandLine::Action::Version;
    return line;
}

std::string UsageText(FrontEnd frontEnd, const std::string& program) {
    if (frontEnd == FrontEnd::Headless) {
        return "Usage: " + program + " [--config PATH]\n"
               "       " + program + " history [OPTIONS]  (the line's record: " + program + " history --help)\n"
               "Keeps the Internet link up and busy and publishes the machine's address, without a\n"
               "window: every event is one line on standard output.\n"
               "\n"
               "  --config PATH  the configuration file (default: VarnConfig.cfg next to the\n"
               "                 executable, or in $XDG_CONFIG_HOME/tessarin when that folder is\n"
               "                 not writable)\n"
               "  --help         print this and end\n"
               "  --version      print the version and end\n";
    }
    return "Usage: " + program + "\n"
           "       " + program + " history [OPTIONS]  (the line's record: " + program + " history --help)\n"
           "Keeps the Internet link up and busy and publishes the machine's address, in a small\n"
           "window; every event is also one line on standard error.\n"
           "\n"
           "  --help     print this and end\n"
           "  --version  print the version and end\n";
}

std::string VersionText(const std::string& program) {
    return program + " " TESSARIN_VERSION "\n";
}

bool EndsBeforeStart(const CommandLine& line, FrontEnd frontEnd, const std::string& program,
                     int& exitCode) {
    switch (line.action) {
        case CommandLine::Action::Run:
        case CommandLine::Action::History: return false;
        case CommandLine::Action::Help:
            std::fputs(UsageText(frontEnd, program).c_str(), stdout);
            exitCode = 0;
            break;
        case CommandLine::Action::Version:
            std::fputs(VersionText(program).c_str(), stdout);
            exitCode = 0;
            break;
        case CommandLine::Action::Error:
            std::fputs((program + ": " + line.error + "\nTry '" + program + " --help'.\n").c_str(), stderr);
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
      existedAtStart_(configFile_.empty() || files_.FileExists(configFile_)) {}

void NamedConfigFileLog::Write(const std::string& line, LogLevel level) {
    if (firstLine_) {
        firstLine_ = false;
        if (!existedAtStart_ && files_.FileExists(configFile_)) {
            log_.Write("Created the configuration file '" + configFile_ + "' with the defaults");
        }
    }
    log_.Write(line, level);
}

}  // namespace tessarin
