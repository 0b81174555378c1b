// The notify protocol as systemd reads it: datagrams on the socket named in $NOTIFY_SOCKET, a
// path or an abstract name; the watchdog fed only for this process when asked, and not faster
// than a quarter of its period; the variables gone from the environment of later children.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/systemd_notify.h"
#include "platform/linux/unique_fd.h"

namespace tessarin::linux_platform {
namespace {

// A manager's end of the protocol: a datagram socket bound where $NOTIFY_SOCKET says.
struct Manager {
    explicit Manager(const std::string& name) {
        socket.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_un address{};
        socklen_t length = 0;
        EXPECT_TRUE(NotifySocketAddress(name, address, length));
        EXPECT_EQ(bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), length), 0);
        setenv("NOTIFY_SOCKET", name.c_str(), 1);
    }
    std::vector<std::string> Received() {
        std::vector<std::string> all;
        char buffer[4096];
        for (ssize_t n; (n = recv(socket.Get(), buffer, sizeof buffer, 0)) > 0;) all.emplace_back(buffer, n);
        return all;
    }
    UniqueFd socket;
};

class SystemdNotifyTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("notify-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) unsetenv(name);
        std::filesystem::remove_all(folder_);
    }
    std::string Path() const { return (folder_ / "notify").string(); }
    std::filesystem::path folder_;
};

TEST_F(SystemdNotifyTest, EachMessageIsOneDatagramOnAPathOrAnAbstractSocket) {
    for (const std::string& name :
         std::vector<std::string>{Path(), "@tessarin-notify-test-" + std::to_string(getpid())}) {
        SCOPED_TRACE(name);
        Manager manager(name);
        SystemdNotify notify;
        notify.Ready("Not connected; no upload yet");
        notify.Status("Connected as 10.77.0.2\nsince\tnow");  // one line, whatever it holds
        notify.Stopping();
        const std::vector<std::string> expected = {"READY=1\nSTATUS=Not connected; no upload yet",
                                                   "STATUS=Connected as 10.77.0.2 since now", "STOPPING=1"};
        EXPECT_EQ(manager.Received(), expected);
        std::filesystem::remove(Path());
    }
}

TEST_F(SystemdNotifyTest, TheVariablesLeaveTheEnvironment) {
    Manager manager(Path());
    setenv("WATCHDOG_USEC", "30000000", 1);
    setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
    SystemdNotify notify;
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) {
        EXPECT_EQ(std::getenv(name), nullptr) << name;
    }
    EXPECT_TRUE(notify.Watched());
}

TEST_F(SystemdNotifyTest, TheWatchdogIsFedOnlyWhenAskedForThisProcessAndNotTooOften) {
    const struct {
        const char* usec;
        bool ownPid;
        std::size_t fed;
    } cases[] = {
        {nullptr, true, 0},     // no watchdog
        {"30000000", false, 0}, // another process's
        {"30000000", true, 1},  // ten signs of life in a moment: one datagram
        {"1", true, 10},        // a period shorter than the calls: each one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usec != nullptr ? c.usec : "none");
        Manager manager(Path());
        if (c.usec != nullptr) setenv("WATCHDOG_USEC", c.usec, 1);
        setenv("WATCHDOG_PID", std::to_string(c.ownPid ? getpid() : getpid() + 1).c_str(), 1);
        SystemdNotify notify;
        for (int i = 0; i < 10; ++i) notify.Alive();
        const std::vector<std::string> received = manager.Received();
        EXPECT_EQ(received, std::vector<std::string>(c.fed, "WATCHDOG=1"));
        std::filesystem::remove(Path());
        unsetenv("WATCHDOG_USEC");
    }
}

TEST_F(SystemdNotifyTest, TicksSlowerThanTheWatchdogAllowsWidenIt) {
    Manager manager(Path());
    setenv("WATCHDOG_USEC", "10000000", 1);
    SystemdNotify notify;
    notify.TickInterval(1000);   // three ticks fit in ten seconds: nothing to ask
    notify.TickInterval(60000);  // a tick a minute: three minutes
    EXPECT_EQ(manager.Received(), std::vector<std::string>{"WATCHDOG_USEC=180000000"});
}

TEST_F(SystemdNotifyTest, WithoutASocketNothingIsSent) {
    for (const char* value : {"", "relative/path", "vsock:2:1234", "@"}) {
        SCOPED_TRACE(value);
        sockaddr_un address{};
        socklen_t length = 0;
        EXPECT_FALSE(NotifySocketAddress(value, address, length));
    }
    sockaddr_un address{};
    socklen_t length = 0;
    EXPECT_FALSE(NotifySocketAddress("/" + std::string(sizeof address.sun_path, 'x'), address, length));
    EXPECT_TRUE(NotifySocketAddress("/" + std::string(sizeof address.sun_path - 2, 'x'), address, length));
}

}  // namespace
}  // namespace tessarin::linux_platform
