// The command line of both programs: what each argument list asks for, and the first line of
// the log when the configuration file it names had to be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "logged_monitor.h"

namespace tessarin {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, EachArgumentListAsksForOneThing) {
    const struct {
        FrontEnd frontEnd;
        std::vector<std::string> arguments;
        Action action;
        const char* configFile;
        const char* error;
    } rows[] = {
        {FrontEnd::Window, {}, Action::Run, "", ""},
        {FrontEnd::Window, {"--help"}, Action::Help, "", ""},
        {FrontEnd::Window, {"-h"}, Action::Help, "", ""},
        {FrontEnd::Window, {"--version"}, Action::Version, "", ""},
        {FrontEnd::Window, {"--bogus"}, Action::Error, "", "unknown option '--bogus'"},
        // Qt's own options change nothing either: they are refused like any other.
        {FrontEnd::Window, {"-platform", "offscreen"}, Action::Error, "", "unknown option '-platform'"},
        {FrontEnd::Window, {"--config", "/x.cfg"}, Action::Error, "", "unknown option '--config'"},
        {FrontEnd::Window, {"file"}, Action::Error, "", "unexpected argument 'file'"},
        {FrontEnd::Headless, {}, Action::Run, "", ""},
        {FrontEnd::Headless, {"--config", "/var/lib/t/V.cfg"}, Action::Run, "/var/lib/t/V.cfg", ""},
        {FrontEnd::Headless, {"--config=rel/V.cfg"}, Action::Run, "rel/V.cfg", ""},
        {FrontEnd::Headless, {"--config"}, Action::Error, "", "option '--config' needs a path"},
        {FrontEnd::Headless, {"--config="}, Action::Error, "", "option '--config' needs a path"},
        {FrontEnd::Headless, {"--config", "a", "--config", "b"}, Action::Error, "", "option '--config' given twice"},
        // A path that looks like an option is still the path: it follows --config.
        {FrontEnd::Headless, {"--config", "--help"}, Action::Run, "--help", ""},
        {FrontEnd::Headless, {"--config", "a", "--version"}, Action::Version, "a", ""},
        {FrontEnd::Headless, {"-x"}, Action::Error, "", "unknown option '-x'"},
        // Every argument is checked before --help or --version acts, wherever it stands.
        {FrontEnd::Headless, {"--version", "--bogus"}, Action::Error, "", "unknown option '--bogus'"},
        {FrontEnd::Window, {"--help", "stray"}, Action::Error, "", "unexpected argument 'stray'"},
        {FrontEnd::Headless, {"--help", "--config"}, Action::Error, "", "option '--config' needs a path"},
        {FrontEnd::Window, {"--version", "--help"}, Action::Help, "", ""},
        {FrontEnd::Headless, {"--configx"}, Action::Error, "", "unknown option '--configx'"},
        {FrontEnd::Headless, {"--log-level"}, Action::Error, "", "option '--log-level' needs a level"},
        {FrontEnd::Window, {"--log-level=loud"}, Action::Error, "",
         "option '--log-level' takes error, warning, info or debug, not 'loud'"},
        {FrontEnd::Headless, {"--metrics", "localhost:9"}, Action::Error, "",
         "option '--metrics' takes [ADDRESS:]PORT, not 'localhost:9'"},
        {FrontEnd::Window, {"--metrics", "9100"}, Action::Error, "", "unknown option '--metrics'"},
        {FrontEnd::Headless, {"--metrics-file"}, Action::Error, "", "option '--metrics-file' needs a path"},
        {FrontEnd::Headless, {"status", "--bogus"}, Action::Status, "", ""},
        {FrontEnd::Window, {"status"}, Action::Status, "", ""},
        {FrontEnd::Window, {"--start-in-settings-folder"}, Action::Run, "", ""},
        {FrontEnd::Headless, {"--start-in-settings-folder"}, Action::Error, "",
         "unknown option '--start-in-settings-folder'"},
        {FrontEnd::Window, {"--start-in-settings-folder=yes"}, Action::Error, "",
         "unknown option '--start-in-settings-folder=yes'"},
        {FrontEnd::Window, {"--autostart", "on"}, Action::Autostart, "", ""},
        {FrontEnd::Window, {"--autostart=off"}, Action::Autostart, "", ""},
        {FrontEnd::Window, {"--autostart", "yes"}, Action::Error, "", "option '--autostart' takes on or off, not 'yes'"},
        {FrontEnd::Window, {"--autostart"}, Action::Error, "", "option '--autostart' needs on or off"},
        {FrontEnd::Window, {"--autostart", "on", "--autostart", "off"}, Action::Error, "",
         "option '--autostart' given twice"},
        {FrontEnd::Window, {"--autostart", "on", "--help"}, Action::Help, "", ""},
        {FrontEnd::Window, {"--autostart", "on", "--bogus"}, Action::Error, "", "unknown option '--bogus'"},
        {FrontEnd::Headless, {"--autostart", "on"}, Action::Error, "", "unknown option '--autostart'"},
    };
    for (const auto& row : rows) {
        std::string shown;
        for (const std::string& a : row.arguments) shown += a + " ";
        const CommandLine line = ParseCommandLine(row.frontEnd, row.arguments);
        EXPECT_EQ(line.action, row.action) << shown;
        EXPECT_EQ(line.configFile, row.configFile) << shown;
        EXPECT_EQ(line.error, row.error) << shown;
    }
}

TEST(CommandLine, TheLogLevelAndTheMetricsOptions) {
    const struct {
        FrontEnd frontEnd;
        std::vector<std::string> arguments;
        LogLevel level;
        bool metrics;
        const char* address;
        std::uint16_t port;
        const char* file;
    } rows[] = {
        {FrontEnd::Headless, {}, LogLevel::Info, false, "127.0.0.1", 0, ""},
        {FrontEnd::Window, {"--log-level", "debug"}, LogLevel::Debug, false, "127.0.0.1", 0, ""},
        {FrontEnd::Headless, {"--log-level=warning"}, LogLevel::Warning, false, "127.0.0.1", 0, ""},
        {FrontEnd::Headless, {"--log-level", "error"}, LogLevel::Error, false, "127.0.0.1", 0, ""},
        {FrontEnd::Headless, {"--metrics", "9187"}, LogLevel::Info, true, "127.0.0.1", 9187, ""},
        {FrontEnd::Headless, {"--metrics=0.0.0.0:65535"}, LogLevel::Info, true, "0.0.0.0", 65535, ""},
        {FrontEnd::Headless, {"--metrics-file", "/var/lib/node/t.prom", "--config", "c"}, LogLevel::Info, false,
         "127.0.0.1", 0, "/var/lib/node/t.prom"},
    };
    for (const auto& row : rows) {
        const CommandLine line = ParseCommandLine(row.frontEnd, row.arguments);
        ASSERT_EQ(line.action, Action::Run) << line.error;
        EXPECT_EQ(line.logLevel, row.level);
        EXPECT_EQ(line.metrics, row.metrics);
        EXPECT_EQ(line.metricsAddress, row.address);
        EXPECT_EQ(line.metricsPort, row.port);
        EXPECT_EQ(line.metricsFile, row.file);
    }
    for (const char* refused : {"0", "65536", "", "x", "1.2.3:80", "1.2.3.256:80", "1.2.3.4:", ":80", "1.2.3.4.5:80",
                                "+80", "1.2.3.4:8a"}) {
        std::string address;
        std::uint16_t port = 0;
        EXPECT_FALSE(ParseListenAddress(refused, address, port)) << refused;
    }
}

TEST(CommandLine, TheWindowProgramsOwnOptions) {
    const struct {
        std::vector<std::string> arguments;
        bool startInSettingsFolder;
        CommandLine::Autostart autostart;
    } rows[] = {
        {{}, false, CommandLine::Autostart::Off},
        {{"--start-in-settings-folder", "--log-level", "debug"}, true, CommandLine::Autostart::Off},
        {{"--autostart", "on"}, false, CommandLine::Autostart::On},
        {{"--autostart=off"}, false, CommandLine::Autostart::Off},
    };
    for (const auto& row : rows) {
        const CommandLine line = ParseCommandLine(FrontEnd::Window, row.arguments);
        EXPECT_EQ(line.startInSettingsFolder, row.startInSettingsFolder) << line.error;
        EXPECT_EQ(line.autostart, row.autostart) << line.error;
    }
    // A wrong value is told with the option's own usage line; other errors point to --help only.
    EXPECT_TRUE(ParseCommandLine(FrontEnd::Window, {"--autostart", "maybe"}).autostartUsage);
    EXPECT_FALSE(ParseCommandLine(FrontEnd::Window, {"--bogus"}).autostartUsage);
    const std::string usage = UsageText(FrontEnd::Window, "tessarin");
    EXPECT_NE(usage.find("[--start-in-settings-folder]"), std::string::npos);
    EXPECT_NE(usage.find("tessarin --autostart on|off"), std::string::npos);
    EXPECT_EQ(UsageText(FrontEnd::Headless, "tessarind").find("--autostart"), std::string::npos);
}

TEST(CommandLine, OnlyTheHeadlessHelpNamesTheConfigOption) {
    EXPECT_NE(UsageText(FrontEnd::Headless, "tessarind").find("--config PATH"), std::string::npos);
    EXPECT_EQ(UsageText(FrontEnd::Window, "tessarin").find("--config"), std::string::npos);
    EXPECT_EQ(UsageText(FrontEnd::Window, "tessarin").find("--metrics"), std::string::npos);
    for (const FrontEnd frontEnd : {FrontEnd::Window, FrontEnd::Headless}) {
        EXPECT_NE(UsageText(frontEnd, "t").find("--log-level LEVEL"), std::string::npos);
        EXPECT_NE(UsageText(frontEnd, "t").find(" t status "), std::string::npos);
    }
    EXPECT_NE(UsageText(FrontEnd::Headless, "tessarind").find("--metrics [ADDRESS:]PORT"), std::string::npos);
    EXPECT_EQ(VersionText("tessarind"), "tessarind 2.0\n");
}

// ---- the log of a configuration file named on the command line --------------------------------

using Monitor = sim::LoggingMonitor;
using sim::kOnlineAddress;
using sim::kOnlineIf;

TEST(ConfigFileOption, ANamedFileThatDoesNotExistIsMadeWithTheDefaultsAndTheFirstLineSaysSo) {
    const std::string path = "/var/lib/tessarin/VarnConfig.cfg";
    const std::string note = "Created the configuration file '" + path + "' with the defaults";
    const struct {
        const char* name;
        bool exists;
        bool writable;
        bool told;
    } rows[] = {
        {"missing", false, true, true},
        {"there", true, true, false},
        {"missing and not writable", false, false, false},  // the error tells instead
    };
    for (const auto& row : rows) {
        Monitor m;
        if (row.exists) m.files.files[path] = "[PingInterval    ]=60000\r\n";
        if (!row.writable) m.files.writeFailure = "Permission denied";
        NamedConfigFileLog log(m.eventLog, m.files, path);
        Platform platform{m.kernel, m.files, m.toolkit, m.internet, m.ipHelper, m.sockets, m.icmpLibrary, log};
        MainForm form(platform, m.icmp, m.recorder, path);
        m.internet.connected = true;
        m.ipHelper.routes = {sim::SimIpHelper::DefaultRoute(kOnlineAddress, kOnlineIf)};
        m.ipHelper.interfaces[kOnlineIf] = {};
        m.toolkit.CreateMainWindow(form, MainWindowFixedTexts());
        EXPECT_EQ(!m.Lines().empty() && m.Lines()[0] == note, row.told) << row.name;
        EXPECT_EQ(std::count(m.Lines().begin(), m.Lines().end(), note), row.told ? 1 : 0) << row.name;
        EXPECT_EQ(m.files.files.count(path), row.writable ? 1u : 0u) << row.name;
    }
}

}  // namespace
}  // namespace tessarin
