// The upload of the report against a real FTP server on the far end of a veth: the bytes that
// arrive, the host route to the server taken out while the upload runs and back exactly after,
// the bare remote name, the anonymous login, and servers that refuse or stay silent.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <dirent.h>

#include <chrono>
#include <functional>
#include <optional>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "counting_toolkit.h"
#include "netns_fixture.h"
#include "persistence/publication.h"
#include "platform/linux/linux_files.h"
#include "platform/linux/linux_icmp_library.h"
#include "platform/linux/linux_internet.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/linux_kernel.h"
#include "platform/linux/linux_sockets.h"
#include "platform/sim/sim_event_log.h"
#include "platform/sim/sim_kernel.h"
#include "platform/sim/sim_toolkit.h"
#include "file_contents.h"

#ifndef TESSARIN_TEST_SOURCE_DIR
#error "the tests need to find their FTP server script"
#endif
#ifndef TESSARIN_UPLOAD_PROGRAM
#error "the tests upload through the headless program's upload mode"
#endif

namespace tessarin::testing_netns {
namespace {

// Nothing is selected for reading in these tests.
struct NoNotices : ReadNotifier {
    void WatchReadable(std::intptr_t, WindowHandle, std::uint32_t) override {}
    void Rearm(std::intptr_t) override {}
    void Unwatch(std::intptr_t) override {}
};

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The test binary has no upload mode of its own: the headless program's, as the programs run it.
void UploadThroughTheProgram(linux_platform::LinuxInternet& internet) {
    internet.SetUploadHelperForTesting({TESSARIN_UPLOAD_PROGRAM, linux_platform::kUploadHelperMode});
}

// The processes whose parent is this one, by pid.
std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        const std::string stat = Contents("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == getpid()) children.push_back(pid);
    }
    if (proc != nullptr) closedir(proc);
    return children;
}

// The shared libraries mapped into a process that carry FTP or TLS.
std::vector<std::string> FtpAndTlsLibraries(const std::string& maps) {
    std::vector<std::string> found;
    for (const char* name : {"libcurl", "libssl", "libcrypto", "libgnutls", "libnettle", "libgssapi", "libldap"}) {
        if (maps.find(std::string("/") + name) != std::string::npos) found.push_back(name);
    }
    return found;
}

// A counting toolkit that also runs `look` at one pass of its messages.
class LookingToolkit : public CountingToolkit {
public:
    LookingToolkit(sim::SimKernel& kernel, int closeAfter, int lookAt, std::function<void()> look)
        : CountingToolkit(kernel, closeAfter), lookAt_(lookAt), look_(std::move(look)) {}
    void ProcessMessages() override {
        CountingToolkit::ProcessMessages();
        if (passes == lookAt_) look_();
    }

private:
    int lookAt_;
    std::function<void()> look_;
};

class PublicationLineTest : public NetnsTest {
protected:
    void SetUp() override {
        NetnsTest::SetUp();
        if (IsSkipped()) return;
        if (access("/usr/bin/python3", X_OK) != 0 || Shell("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") != 0) {
            GTEST_SKIP() << "needs Debian's python3-pyftpdlib";
        }
        machine = AddNamespace("tess-m");
        isp = AddNamespace("tess-i");
        Ip(machine, "link add line type veth peer name far netns " + isp);
        Ip(machine, "addr add 10.77.0.2/24 dev line");
        Ip(isp, "addr add 10.77.0.1/24 dev far");
        Ip(machine, "link set line up");
        Ip(isp, "link set far up");
        Ip(machine, "route add default via 10.77.0.1");
        // A host route to the server that the upload takes out for its duration.
        Ip(machine, "route add 10.77.0.1/32 dev line proto static metric 5");

        char folder[] = "/tmp/tessarin-ftp-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        root_ = folder_ + "/root";
        log_ = folder_ + "/uploads.log";
        racerLog_ = folder_ + "/racer.log";
        ASSERT_EQ(mkdir(root_.c_str(), 0777), 0);
        chmod(root_.c_str(), 0777);
        ASSERT_EQ(mkdir((folder_ + "/reports").c_str(), 0755), 0);
        StartServer();
        Enter(machine);
        routesBefore_ = Routes();

        state.FTPServerAddress = "10.77.0.1";
        state.FTPServerPort = 2121;
        state.FTP_UserName = "tess";
        state.FTP_Password = "s3cret pass";
        state.ServerFileName = folder_ + "/reports/SERVER.TXT";
        report_ = std::string("orvandelith report\r\nausgef\xFChrt\r\n") + std::string(5000, 'x') + "\r\n";
        // What the file holds by the time of the upload is not what goes out: the bytes
        // written are handed over.
        std::ofstream(state.ServerFileName, std::ios::binary) << "replaced after the write\r\n";
    }

    void TearDown() override {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        if (!folder_.empty()) Shell("rm -rf " + folder_);
        NetnsTest::TearDown();
    }

    // With `racer`, a host of that namespace connects to the data address the client names
    // before the server does (ftp_server.py) and keeps what it gets in racerLog_.
    void StartServer(const std::string& racer = "") {
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            const std::string script = std::string(TESSARIN_TEST_SOURCE_DIR) + "/netns/ftp_server.py";
            std::vector<std::string> argv = {"ip", "netns", "exec", isp, "/usr/bin/python3", script,
                                             "--address", "10.77.0.1", "--port", "2121", "--root", root_,
                                             "--user", "tess", "--password", "s3cret pass",
                                             "--client-namespace", machine, "--log", log_};
            if (!racer.empty()) {
                argv.insert(argv.end(), {"--racer-namespace", racer, "--racer-log", racerLog_});
            }
            std::vector<char*> pointers;
            for (std::string& arg : argv) pointers.push_back(arg.data());
            pointers.push_back(nullptr);
            execv("/usr/sbin/ip", pointers.data());
            _exit(127);
        }
        // Ready once it accepts connections.
        for (int i = 0; i < 100; ++i) {
            if (Shell("ip netns exec " + isp + " /usr/bin/python3 -c \"import socket; "
                      "socket.create_connection(('10.77.0.1', 2121), 1)\" 2>/dev/null") == 0) {
                return;
            }
            usleep(100 * 1000);
        }
        FAIL() << "the FTP server did not come up";
    }

    std::string Routes() { return Output("ip -n " + machine + " route show"); }

    // This process's children but the FTP server: the upload helpers running now.
    std::vector<pid_t> Helpers() {
        std::vector<pid_t> helpers = Children();
        std::erase(helpers, server_);
        return helpers;
    }

    // Publishes with the real Linux services; the toolkit's message pump is the sim's.
    double Publish() {
        sim::SimKernel clock;
        sim::SimToolkit toolkit(clock);
        return Publish(toolkit, false);
    }

    // The same with the services' waits pumping `toolkit` too, as the program builds them.
    double Publish(sim::SimToolkit& toolkit, bool pumped) {
        linux_platform::LinuxKernel kernel;
        linux_platform::LinuxFiles files;
        std::optional<linux_platform::LinuxInternet> internet;
        if (pumped) internet.emplace(toolkit);
        else internet.emplace();
        UploadThroughTheProgram(*internet);
        linux_platform::LinuxIpHelper ipHelper = linux_platform::LinuxIpHelper::WithRouteRecordForTesting(record_.empty() ? folder_ + "/removed-routes" : record_);
        ipHelper.SetEventLog(events_);
        NoNotices notices;
        linux_platform::LinuxSockets sockets(notices);
        linux_platform::LinuxIcmpLibrary icmp;
        Platform platform{kernel, files, toolkit, *internet, ipHelper, sockets, icmp, events_};
        // The table as the announcement reads it and hands it over.
        const ForwardTable table = ipHelper.ReadSortedForwardTable();
        const auto start = std::chrono::steady_clock::now();
        PublishStatistics(state, platform, report_, table);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::string machine;
    std::string isp;
    std::string folder_;
    std::string root_;
    std::string log_;
    std::string racerLog_;
    std::string report_;
    std::string routesBefore_;
    std::string record_;  // empty: one in the test's folder
    sim::SimEventLog events_;
    pid_t server_ = -1;
    MonitorState state;
};

TEST_F(PublicationLineTest, TheReportArrivesWhileTheHostRouteIsOutAndTheRouteComesBackExactly) {
    ASSERT_NE(routesBefore_.find("10.77.0.1 dev line proto static scope link metric 5"), std::string::npos)
        << routesBefore_;
    Publish();
    // Stored under the bare file name, byte for byte.
    EXPECT_EQ(Contents(root_ + "/SERVER.TXT"), report_);
    const std::string log = Contents(log_);
    EXPECT_NE(log.find("\"user\": \"tess\""), std::string::npos) << log;
    EXPECT_EQ(log.find("10.77.0.1 dev line proto static"), std::string::npos) << "the host route was there: " << log;
    EXPECT_NE(log.find("default via 10.77.0.1"), std::string::npos) << log;
    EXPECT_EQ(Routes(), routesBefore_);
}

TEST_F(PublicationLineTest, AnAddressNoServerCanHaveTouchesNoRouteAndUploadsNothing) {
    // What a DNS sinkhole answers, the line's network and its broadcast address: each the
    // destination of a route (the default one, the connected one) that must never go.
    for (const char* server : {"0.0.0.0", "10.77.0.0", "10.77.0.255"}) {
        SCOPED_TRACE(server);
        const std::string changes = folder_ + "/route-changes";
        const pid_t watch = fork();
        ASSERT_GE(watch, 0);
        if (watch == 0) {
            const int out = open(changes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, STDOUT_FILENO);
            execl("/usr/sbin/ip", "ip", "-4", "-n", machine.c_str(), "monitor", "route", nullptr);
            _exit(127);
        }
        usleep(200 * 1000);  // the monitor listens
        state.FTPServerAddress = server;
        events_.lines.clear();
        Publish();
        usleep(200 * 1000);
        kill(watch, SIGTERM);
        waitpid(watch, nullptr, 0);
        EXPECT_EQ(Contents(changes).find("Deleted"), std::string::npos) << Contents(changes);
        EXPECT_EQ(Routes(), routesBefore_);
        EXPECT_EQ(access((root_ + "/SERVER.TXT").c_str(), F_OK), -1);
        EXPECT_EQ(events_.lines, std::vector<std::string>{"No upload: " + std::string(server) + " cannot be an FTP server"});
    }
}

TEST_F(PublicationLineTest, AHostRouteThatCannotBeRecordedStaysAndTheUploadGoesOn) {
    // Without a record a kill during the upload would lose the route for good.
    record_ = folder_ + "/missing/removed-routes";
    Publish();
    EXPECT_EQ(Contents(root_ + "/SERVER.TXT"), report_);
    const std::string log = Contents(log_);
    EXPECT_NE(log.find("10.77.0.1 dev line proto static"), std::string::npos) << "the host route was out: " << log;
    EXPECT_EQ(Routes(), routesBefore_);
    ASSERT_FALSE(events_.lines.empty());
    EXPECT_EQ(events_.lines.front().rfind("Route left in place, since the route record cannot be kept", 0), 0u)
        << events_.lines.front();
}

TEST_F(PublicationLineTest, ProxiesNamedInTheEnvironmentAreNeverUsed) {
    // A proxy on the far end that would get the password; nothing listens there, so an
    // upload through it fails.
    const char* names[] = {"ftp_proxy", "all_proxy", "ALL_PROXY"};
    for (const char* name : names) setenv(name, "http://10.77.0.1:3128", 1);
    Publish();
    for (const char* name : names) unsetenv(name);
    EXPECT_EQ(Contents(root_ + "/SERVER.TXT"), report_);
    EXPECT_EQ(Routes(), routesBefore_);
}

TEST_F(PublicationLineTest, ANameWithAnIpv6AddressTooIsReachedAtTheIpv4AddressWhoseRouteWasTakenOut) {
    // The server's name resolves to an IPv6 address on the far end as well, where a decoy
    // answers like an FTP server: an upload that went there would have passed by the IPv4 host
    // route taken out. /etc/hosts is the test's own in a private mount namespace.
    Ip(isp, "addr add fd00:77::1/64 dev far nodad");
    Ip(machine, "addr add fd00:77::2/64 dev line nodad");
    static bool privateMounts = false;
    if (!privateMounts) {
        ASSERT_EQ(unshare(CLONE_NEWNS), 0);
        ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        privateMounts = true;
    }
    const std::string hosts = folder_ + "/hosts";
    std::ofstream(hosts) << "fd00:77::1 ftp.tessarin.test\n10.77.0.1 ftp.tessarin.test\n";
    ASSERT_EQ(mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0);
    const std::string decoyLog = folder_ + "/decoy.log";
    const pid_t decoy = fork();
    ASSERT_GE(decoy, 0);
    if (decoy == 0) {
        const std::string script =
            "import socket, time\n"
            "s = socket.socket(socket.AF_INET6)\n"
            "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
            "s.bind(('fd00:77::1', 2121)); s.listen()\n"
            "open('" + decoyLog + ".ready', 'w').close()\n"
            "c, _ = s.accept(); open('" + decoyLog + "', 'w').write('reached')\n"
            "c.send(b'220 decoy\\r\\n'); time.sleep(60)\n";
        execl("/usr/sbin/ip", "ip", "netns", "exec", isp.c_str(), "/usr/bin/python3", "-c", script.c_str(), nullptr);
        _exit(127);
    }
    for (int i = 0; i < 100 && access((decoyLog + ".ready").c_str(), F_OK) != 0; ++i) usleep(50 * 1000);
    state.FTPServerAddress = "ftp.tessarin.test";
    Publish();
    kill(decoy, SIGKILL);
    waitpid(decoy, nullptr, 0);
    umount("/etc/hosts");
    EXPECT_EQ(access(decoyLog.c_str(), F_OK), -1) << "the upload went to the IPv6 address";
    EXPECT_EQ(Contents(root_ + "/SERVER.TXT"), report_);
    const std::string log = Contents(log_);
    EXPECT_EQ(log.find("10.77.0.1 dev line proto static"), std::string::npos) << "the host route was there: " << log;
    EXPECT_EQ(Routes(), routesBefore_);
}

TEST_F(PublicationLineTest, AnEmptyUserNameLogsInAnonymously) {
    state.FTP_UserName.clear();
    state.FTP_Password.clear();
    Publish();
    EXPECT_EQ(Contents(root_ + "/SERVER.TXT"), report_);
    EXPECT_NE(Contents(log_).find("\"user\": \"anonymous\""), std::string::npos);
    EXPECT_EQ(Routes(), routesBefore_);
}

TEST_F(PublicationLineTest, ARefusedLoginLeavesNoFileAndTheTableAsItWas) {
    state.FTP_Password = "wrong";
    const double seconds = Publish();
    EXPECT_EQ(access((root_ + "/SERVER.TXT").c_str(), F_OK), -1);
    EXPECT_EQ(Routes(), routesBefore_);
    EXPECT_LT(seconds, 30.0);  // bounded: no retry loop, no hang
}

TEST_F(PublicationLineTest, ASilentServerCostsABoundedTimeAndLeavesTheTableAsItWas) {
    Shell("ip netns exec " + isp + " nft add table inet silent");
    Ip(isp, "link set far up");
    ASSERT_EQ(Shell("ip netns exec " + isp +
                    " nft 'add chain inet silent input { type filter hook input priority 0; }'"), 0);
    ASSERT_EQ(Shell("ip netns exec " + isp + " nft add rule inet silent input tcp dport 2121 drop"), 0);
    const double seconds = Publish();
    EXPECT_LT(seconds, 40.0);  // the connect time-out, not forever
    EXPECT_EQ(Routes(), routesBefore_);
    EXPECT_EQ(access((root_ + "/SERVER.TXT").c_str(), F_OK), -1);
}

TEST_F(PublicationLineTest, AThirdHostThatReachesTheDataPortFirstIsRefusedAndGetsNothing) {
    // A host beside the machine, routed to its line address, that connects to the port the
    // client names in active mode before the server does.
    const std::string third = AddNamespace("tess-x");
    Ip(machine, "link add side type veth peer name near netns " + third);
    Ip(machine, "addr add 10.78.0.2/24 dev side");
    Ip(third, "addr add 10.78.0.1/24 dev near");
    Ip(machine, "link set side up");
    Ip(third, "link set near up");
    Ip(third, "route add default via 10.78.0.2");
    const std::string routes = Routes();
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
    StartServer(third);

    linux_platform::LinuxInternet internet;
    UploadThroughTheProgram(internet);
    const Handle session = internet.InternetOpenA("Tessarin", kInternetOpenTypeDirect, "", "", 0);
    const Handle connection =
        internet.InternetConnectA(session, "10.77.0.1", 2121, "tess", "s3cret pass", kInternetServiceFtp, 0, 0);
    const bool stored = internet.FtpPutBytes(connection, report_, "SERVER.TXT", kFtpTransferTypeBinary, 0);
    std::uint32_t error = 0;
    std::string answer;
    internet.InternetGetLastResponseInfoA(error, answer);
    internet.InternetCloseHandle(connection);
    internet.InternetCloseHandle(session);

    // The racer connected and has ended (its log is written once its connection closed).
    for (int i = 0; i < 200 && access(racerLog_.c_str(), F_OK) != 0; ++i) usleep(100 * 1000);
    ASSERT_EQ(access(racerLog_.c_str(), F_OK), 0) << "the third host never got in: " << answer;
    EXPECT_EQ(Contents(racerLog_), "") << "the third host got the report";
    EXPECT_FALSE(stored);
    EXPECT_EQ(answer, "data connection from 10.78.0.1 refused: not the server");
    EXPECT_EQ(Routes(), routes);
}

// Passes of the messages in the pause before the upload (publication.cpp).
constexpr int kPausePasses = 75;

TEST_F(PublicationLineTest, ThePumpedUploadStoresTheReportWithTheWindowAliveThroughout) {
    sim::SimKernel clock;
    CountingToolkit toolkit(clock, -1);
    Publish(toolkit, true);
    EXPECT_EQ(Contents(root_ + "/SERVER.TXT"), report_);
    EXPECT_GT(toolkit.passes, kPausePasses);  // the upload's own passes
    EXPECT_EQ(Routes(), routesBefore_);
}

TEST_F(PublicationLineTest, ACloseDuringAStalledUploadAbandonsItAtOnceAndPutsTheRouteBack) {
    // A server that takes the connection (the kernel accepts it) and never says a word.
    Enter(isp);
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(2122);  // beside the fixture's server
    address.sin_addr.s_addr = ::inet_addr("10.77.0.1");
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    Enter(machine);
    state.FTPServerPort = 2122;
    sim::SimKernel clock;
    // Thirty passes into the upload, the window is closed.
    CountingToolkit toolkit(clock, kPausePasses + 30);
    const double seconds = Publish(toolkit, true);
    close(listener);
    EXPECT_EQ(toolkit.passes, kPausePasses + 30);
    EXPECT_LT(seconds, 5.0);  // not the server's 10 s response time-out
    EXPECT_EQ(Routes(), routesBefore_);
    EXPECT_EQ(access((root_ + "/SERVER.TXT").c_str(), F_OK), -1);
}

TEST_F(PublicationLineTest, TheUploadLeavesNoFtpOrTlsLibraryInTheProgram) {
    Publish();
    EXPECT_EQ(Contents(root_ + "/SERVER.TXT"), report_);
    EXPECT_EQ(FtpAndTlsLibraries(Contents("/proc/self/maps")), std::vector<std::string>{});
    EXPECT_EQ(Helpers(), std::vector<pid_t>{}) << "the upload helper outlived the upload";
}

TEST_F(PublicationLineTest, TheUploadHelperHoldsThePasswordOnlyOnItsInput) {
    // A server that takes the connection and never says a word, so that the helper is still
    // there to be looked at.
    Enter(isp);
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(2122);
    address.sin_addr.s_addr = ::inet_addr("10.77.0.1");
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    Enter(machine);
    state.FTPServerPort = 2122;
    std::vector<std::string> commandLines;
    std::vector<std::string> environments;
    std::vector<std::string> helperMaps;
    sim::SimKernel clock;
    // Well into the upload (the helper has loaded libcurl and connected), then a close.
    LookingToolkit toolkit(clock, kPausePasses + 60, kPausePasses + 50, [&] {
        for (const pid_t child : Helpers()) {
            const std::string folder = "/proc/" + std::to_string(child);
            commandLines.push_back(Contents(folder + "/cmdline"));
            environments.push_back(Contents(folder + "/environ"));
            helperMaps.push_back(Contents(folder + "/maps"));
        }
    });
    Publish(toolkit, true);
    close(listener);
    ASSERT_EQ(commandLines.size(), 1u) << "no upload helper, or more than one";
    EXPECT_EQ(commandLines[0], std::string(TESSARIN_UPLOAD_PROGRAM) + '\0' + linux_platform::kUploadHelperMode + '\0');
    EXPECT_EQ(environments[0].find("s3cret"), std::string::npos);
    EXPECT_NE(helperMaps[0].find("/libcurl"), std::string::npos) << "the helper is not where the upload runs";
    EXPECT_EQ(Helpers(), std::vector<pid_t>{}) << "the close left the upload helper running";
    EXPECT_EQ(Routes(), routesBefore_);
}

}  // namespace
}  // namespace tessarin::testing_netns
