// Name look-ups while DNS answers are dropped: bounded, the window alive meanwhile, and given
// up at once when the window closes. The resolver is pointed at a server whose questions
// the namespace drops, through a private mount of resolv.conf in a child process.
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "counting_toolkit.h"
#include "netns_fixture.h"
#include "platform/linux/linux_sockets.h"

namespace tessarin::testing_netns {
namespace {

using namespace std::chrono_literals;
using linux_platform::ResolveIPv4;
using linux_platform::WaitPump;

struct LookupOutcome {
    std::uint32_t count = 0;
    std::uint32_t first = 0;
    int passes = 0;
    std::int64_t milliseconds = 0;
    bool mounted = false;
};

class LookupTest : public NetnsTest {
protected:
    void SetUp() override {
        NetnsTest::SetUp();
        if (IsSkipped()) return;
        const std::string ns = AddNamespace("look");
        ASSERT_EQ(Shell("ip netns exec " + ns + " nft -f - <<'EOF'\n"
                        "table inet nodns {\n"
                        "  chain in { type filter hook input priority 0; udp dport 53 drop; tcp dport 53 drop; }\n"
                        "}\n"
                        "EOF"),
                  0);
        Enter(ns);
        char folder[] = "/tmp/tessarin-lookup-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        std::ofstream(folder_ + "/resolv.conf") << "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n";
        std::ofstream(folder_ + "/hosts") << "127.0.0.1 localhost\n10.77.0.9 known.isp.test\n";
    }

    void TearDown() override {
        if (!folder_.empty()) Shell("rm -rf '" + folder_ + "'");
        NetnsTest::TearDown();
    }

    // Looks `name` up in a child whose resolv.conf and hosts are the test's.
    LookupOutcome LookUp(const std::string& name, int closeAfter, std::chrono::milliseconds limit) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(ends[0]);
            alarm(30);
            LookupOutcome o;
            o.mounted = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                        mount((folder_ + "/resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0 &&
                        mount((folder_ + "/hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
            if (o.mounted) {
                sim::SimKernel kernel;
                CountingToolkit toolkit(kernel, closeAfter);
                const auto start = std::chrono::steady_clock::now();
                const auto addresses = ResolveIPv4(name, WaitPump(toolkit), limit);
                o.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start).count();
                o.count = static_cast<std::uint32_t>(addresses.size());
                o.first = addresses.empty() ? 0 : addresses.front();
                o.passes = toolkit.passes;
            }
            const bool written = write(ends[1], &o, sizeof o) == sizeof o;
            // The given-up look-up's thread may still wait on the resolver: not waited for.
            _exit(written ? 0 : 1);
        }
        close(ends[1]);
        LookupOutcome o;
        EXPECT_EQ(read(ends[0], &o, sizeof o), static_cast<ssize_t>(sizeof o));
        close(ends[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(o.mounted) << "the test's resolv.conf and hosts in place";
        return o;
    }

    std::string folder_;
};

TEST_F(LookupTest, ALookUpWithoutAnswersIsBoundedAndKeepsTheWindowAlive) {
    const LookupOutcome o = LookUp("ftp.isp.test", -1, 1000ms);
    EXPECT_EQ(o.count, 0u);
    EXPECT_GE(o.milliseconds, 1000);
    EXPECT_LT(o.milliseconds, 5000);  // not the resolver's own time-outs
    EXPECT_GT(o.passes, 10);          // the window's messages handled all along
}

TEST_F(LookupTest, AClosedWindowEndsTheLookUpAtOnce) {
    const LookupOutcome o = LookUp("ftp.isp.test", 5, 5000ms);
    EXPECT_EQ(o.count, 0u);
    EXPECT_EQ(o.passes, 5);
    EXPECT_LT(o.milliseconds, 2500);
}

TEST_F(LookupTest, AnAnswerStillComesBackFromTheThread) {
    const LookupOutcome o = LookUp("known.isp.test", -1, 5000ms);
    EXPECT_EQ(o.count, 1u);
    EXPECT_EQ(o.first, ::inet_addr("10.77.0.9"));
}

}  // namespace
}  // namespace tessarin::testing_netns
