// The toolkit's read notices on the Qt loop: one message per readable descriptor until it is
// re-armed, none after it is unwatched, and one handled inside a wait as it comes. A local
// datagram socket pair stands in for the network.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/qt/qt_toolkit.h"
#include "platform/sockets.h"

namespace tessarin::qt {
namespace {

class ReadNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
        window = toolkit.AllocateHWnd([this](Message& m) { received.push_back(m); });
    }

    void TearDown() override {
        toolkit.Unwatch(ends[0]);
        close(ends[0]);
        close(ends[1]);
    }

    void Send() { ASSERT_EQ(write(ends[1], "x", 1), 1); }

    bool Consume() {
        char byte;
        return read(ends[0], &byte, 1) == 1;
    }

    // Runs the loop for a while: long enough for a notice to turn into a message.
    void Pump() {
        for (int i = 0; i < 20; ++i) {
            toolkit.ProcessMessages();
            usleep(2000);
        }
    }

    QtToolkit toolkit;
    int ends[2] = {-1, -1};
    WindowHandle window = 0;
    std::vector<Message> received;
};

TEST_F(ReadNoticeTest, OneMessagePerReadableDescriptorUntilRearmed) {
    toolkit.WatchReadable(ends[0], window, 1282);
    Pump();
    EXPECT_TRUE(received.empty());  // nothing to read yet

    Send();
    Send();
    Pump();
    ASSERT_EQ(received.size(), 1u);  // two datagrams wait, but the notice is spent
    EXPECT_EQ(received[0].msg, 1282u);
    EXPECT_EQ(received[0].wParam, static_cast<std::uintptr_t>(ends[0]));
    EXPECT_EQ(received[0].lParam, kFdRead);

    ASSERT_TRUE(Consume());
    toolkit.Rearm(ends[0]);
    Pump();
    EXPECT_EQ(received.size(), 2u);  // the second datagram announces itself

    ASSERT_TRUE(Consume());
    toolkit.Rearm(ends[0]);
    Pump();
    EXPECT_EQ(received.size(), 2u);  // nothing left to read
}

TEST_F(ReadNoticeTest, AWaitHandlesANoticeThatComesMeanwhileAndLastsItsPause) {
    toolkit.WatchReadable(ends[0], window, 1282);
    std::thread sender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Send();
    });
    const auto start = std::chrono::steady_clock::now();
    toolkit.WaitForMessages(200);
    const auto waited = std::chrono::steady_clock::now() - start;
    sender.join();
    EXPECT_EQ(received.size(), 1u);
    EXPECT_GE(waited, std::chrono::milliseconds(200));
}

TEST_F(ReadNoticeTest, AnUnwatchedDescriptorIsNoLongerAnnounced) {
    toolkit.WatchReadable(ends[0], window, 1282);
    toolkit.Unwatch(ends[0]);
    Send();
    Pump();
    EXPECT_TRUE(received.empty());
    toolkit.Rearm(ends[0]);  // harmless once unwatched
    Pump();
    EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace tessarin::qt
