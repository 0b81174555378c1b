#pragma once
// Network namespaces for tests of the real Linux layer. Each test makes its own, with unique
// names, and this process enters one for the test's duration, so every socket it opens then
// belongs to that namespace. Needs root: without it the tests skip and say why.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessarin::testing_netns {

inline int Shell(const std::string& command) {
    return std::system(command.c_str());
}

inline std::string UniqueName(const char* stem) {
    static int counter = 0;
    return std::string(stem) + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

class NetnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
        original_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(original_, 0);
    }

    void TearDown() override {
        if (original_ >= 0) {
            setns(original_, CLONE_NEWNET);
            close(original_);
        }
        for (const auto& name : namespaces_) Shell("ip netns delete " + name + " 2>/dev/null");
    }

    std::string AddNamespace(const char* stem) {
        const std::string name = UniqueName(stem);
        EXPECT_EQ(Shell("ip netns add " + name), 0);
        namespaces_.push_back(name);
        Shell("ip -n " + name + " link set lo up");
        return name;
    }

    // Runs `ip` commands inside the namespace, whatever namespace this process is in.
    void Ip(const std::string& ns, const std::string& arguments) {
        ASSERT_EQ(Shell("ip -n " + ns + " " + arguments), 0) << arguments;
    }

    // Joins `machine` ("line", 10.77.0.2/24) to `peer` ("far", 10.77.0.1/24) by a veth pair.
    void JoinByLine(const std::string& machine, const std::string& peer) {
        Ip(machine, "link add line type veth peer name far netns " + peer);
        Ip(machine, "addr add 10.77.0.2/24 dev line");
        Ip(peer, "addr add 10.77.0.1/24 dev far");
        Ip(machine, "link set line up");
        Ip(peer, "link set far up");
    }

    // Sets a sysctl of that namespace only: net.* settings are per network namespace.
    void Sysctl(const std::string& ns, const std::string& assignment) {
        ASSERT_EQ(Shell("ip netns exec " + ns + " sysctl -q -w " + assignment), 0) << assignment;
    }

    void Enter(const std::string& ns) {
        const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
        close(fd);
    }

    int original_ = -1;
    std::vector<std::string> namespaces_;
};

}  // namespace tessarin::testing_netns
