// Dials of the real Linux layer through a test pppd in a private mount namespace: a peer that
// brings the line up (at once or after it returned), one that brings no route, a dialer that
// hangs, and the codes and words of the failures.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "line_fixture.h"

namespace tessarin::testing_netns {
namespace {

using linux_platform::DialerPaths;

// The test pppd and its peers live in a private mount namespace of this process: the real
// /usr/sbin/pppd and /etc/ppp/peers stay untouched for everyone else.
class DialTest : public LineTest {
protected:
    void SetUp() override {
        LineTest::SetUp();
        if (IsSkipped()) return;
        if (access("/usr/sbin/pppd", F_OK) != 0 || access("/etc/ppp/peers", F_OK) != 0) {
            GTEST_SKIP() << "needs the ppp package to put a test pppd in its place";
        }
        char folder[] = "/tmp/tessarin-dial-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        peers_ = folder_ + "/peers";
        ASSERT_EQ(mkdir(peers_.c_str(), 0755), 0);
        const std::string pppd = folder_ + "/pppd";
        // Brings the link up as a real dial would: the peer file says how.
        std::ofstream(pppd) << "#!/bin/sh\n"
                               "[ \"$1\" = call ] && [ \"$3\" = updetach ] || exit 2\n"
                               ". \"/etc/ppp/peers/$2\"\n";
        chmod(pppd.c_str(), 0755);
        static bool privateMounts = false;
        if (!privateMounts) {
            ASSERT_EQ(unshare(CLONE_NEWNS), 0);
            ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
            privateMounts = true;
        }
        ASSERT_EQ(mount(pppd.c_str(), "/usr/sbin/pppd", nullptr, MS_BIND, nullptr), 0);
        ASSERT_EQ(mount(peers_.c_str(), "/etc/ppp/peers", nullptr, MS_BIND, nullptr), 0);
    }

    void TearDown() override {
        if (!folder_.empty()) {
            umount("/etc/ppp/peers");
            umount("/usr/sbin/pppd");
            Shell("rm -rf " + folder_);
        }
        LineTest::TearDown();
    }

    void Peer(const std::string& name, const std::string& script) {
        std::ofstream(peers_ + "/" + name) << script;
    }

    std::uint32_t Dial(LinuxInternet& internet, const char* entry) {
        std::uint32_t connection = 0;
        return internet.InternetDial(0, entry, kInternetDialUnattended, connection, 0);
    }

    // NetworkManager is never asked: the pppd path is the one under test.
    DialerPaths paths_{"/nonexistent/nmcli", "/usr/sbin/pppd", "/etc/ppp/peers"};
    std::string folder_;
    std::string peers_;
};

TEST_F(DialTest, APeerThatBringsTheLineUpIsASuccessfulDial) {
    Peer("T-Online", "ip route add default via 10.77.0.1 || exit 1\n");
    LinuxInternet internet(paths_);
    EXPECT_FALSE(Connected(internet));
    EXPECT_EQ(Dial(internet, "T-Online"), kErrorSuccess);
    EXPECT_TRUE(Connected(internet));
}

TEST_F(DialTest, ADialerThatHangsIsEndedAtTheLimit) {
    Peer("hangs", "exec sleep 300\n");
    paths_.dialLimit = std::chrono::seconds(1);
    LinuxInternet internet(paths_);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Dial(internet, "hangs"), kErrorNoConnection);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(DialTest, ADialCountsOnceTheDefaultRouteIsThere) {
    // pppd's updetach returns with IPv6CP up, before IPCP has set the address and the route.
    Peer("late", "echo 'Using interface ppp0'\n"
                 "(sleep 1; ip route add default via 10.77.0.1) >/dev/null 2>&1 &\n"
                 "exit 0\n");
    LinuxInternet internet(paths_);
    EXPECT_EQ(Dial(internet, "late"), kErrorSuccess);
    EXPECT_TRUE(Connected(internet));
    EXPECT_EQ(internet.LastDialReport().output, std::vector<std::string>{"pppd: Using interface ppp0"});
    EXPECT_TRUE(internet.LastDialReport().reason.empty());
}

TEST_F(DialTest, ADialThatBringsNoDefaultRouteHasFailed) {
    Peer("routeless", "exit 0\n");
    paths_.routeLimit = std::chrono::seconds(1);
    LinuxInternet internet(paths_);
    EXPECT_EQ(Dial(internet, "routeless"), kErrorNoAddressAssigned);
    EXPECT_EQ(internet.LastDialReport().cause, "no_default_route");
    EXPECT_EQ(internet.LastDialReport().reason.rfind("the dialer reported success, but no IPv4 default route came", 0), 0u)
        << internet.LastDialReport().reason;
    EXPECT_FALSE(Connected(internet));
}

TEST_F(DialTest, PppdsExitAndWordsComeWithTheFailure) {
    Peer("refused", "echo 'PAP authentication failed' >&2\nexit 19\n");
    LinuxInternet internet(paths_);
    EXPECT_EQ(Dial(internet, "refused"), kErrorAuthenticationFailure);
    const DialReport report = internet.LastDialReport();
    EXPECT_EQ(report.cause, "authentication");
    EXPECT_EQ(report.reason, "the provider refused the login (pppd exit 19)");
    EXPECT_EQ(report.output, std::vector<std::string>{"pppd: PAP authentication failed"});
}

TEST_F(DialTest, FailuresAnswerTheirCodes) {
    Peer("broken", "exit 1\n");
    LinuxInternet internet(paths_);
    const struct {
        const char* entry;
        std::uint32_t code;
    } rows[] = {
        {"broken", kErrorNoConnection},
        {"missing", kErrorCannotFindPhonebookEntry},
        {nullptr, kErrorInvalidParameter},
        {"", kErrorInvalidParameter},
        {"-d", kErrorInvalidParameter},              // would be read as an option
        {"../../../tmp/x", kErrorInvalidParameter},  // would be read as a path
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Dial(internet, row.entry), row.code) << (row.entry ? row.entry : "(null)");
    }
    EXPECT_FALSE(Connected(internet));
}

}  // namespace
}  // namespace tessarin::testing_netns
