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

TEST(CommandLine, OnlyTheHeadlessHelpNamesTheConfigOption) {
    EXPECT_NE(UsageText(FrontEnd::Headless, "tessarind").find("--config PATH"), std::string::npos);
    EXPECT_EQ(UsageText(FrontEnd::Window, "tessarin").find("--config"), std::string::npos);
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
