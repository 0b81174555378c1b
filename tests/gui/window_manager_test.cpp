// The Qt main window as a real window manager sees it: on an X server of the test's own (Xvfb)
// under openbox, what the window offers (only moving and closing, no minimise or maximise), that
// a minimise or maximise request changes nothing, and that a call on the running-copy line brings
// the window onto the desktop the user is on and activates it. Skips when Xvfb or openbox cannot
// be started (scripts/install-deps installs them).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "monitor/window_texts.h"
#include "platform/linux/running_copy_socket.h"
#include "platform/qt/main_window.h"
#include "platform/qt/qt_toolkit.h"
#include "no_handlers.h"

namespace tessarin::qt {
namespace {

// Xvfb and openbox, started once for the whole run; `problem` says why not when they are not.
struct Desktop {
    pid_t server = -1;
    pid_t manager = -1;
    std::string problem;
};
Desktop desktop;

// Started with its output dropped; the descriptors it is handed stay open across the exec.
pid_t Spawn(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

bool WaitFor(const std::function<bool()>& probe, int milliseconds = 15000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!probe()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(10000);
    }
    return true;
}

// The test's own connection to the X server, apart from Qt's: it reads what the window manager
// was told and asks it for things as another client would.
class X11 {
public:
    X11() : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~X11() { xcb_disconnect(connection_); }
    X11(const X11&) = delete;
    X11& operator=(const X11&) = delete;

    bool Ok() const { return xcb_connection_has_error(connection_) == 0; }
    xcb_window_t Root() const { return root_; }

    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    // The 32-bit values of a property, whatever its type; empty when it is not set.
    std::vector<std::uint32_t> Values(xcb_window_t window, const char* property) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, Atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            nullptr);
        std::vector<std::uint32_t> values;
        if (reply != nullptr && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    bool Viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    bool Has(xcb_window_t window, const char* property, const char* atom) {
        const std::vector<std::uint32_t> values = Values(window, property);
        return std::find(values.begin(), values.end(), Atom(atom)) != values.end();
    }

    // A client message to the window manager, as the EWMH and the ICCCM have clients send them.
    void Ask(xcb_window_t window, const char* type, std::vector<std::uint32_t> data) {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = Atom(type);
        for (std::size_t i = 0; i < data.size() && i < 5; ++i) event.data.data32[i] = data[i];
        xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

bool WindowManagerReady() {
    X11 x11;
    return x11.Ok() && !x11.Values(x11.Root(), "_NET_SUPPORTING_WM_CHECK").empty();
}

void RestartWindowManagerIfItQuit() {
    if (desktop.manager > 0 && waitpid(desktop.manager, nullptr, WNOHANG) == 0) return;  // still runs
    desktop.manager = Spawn({"openbox"});
    WaitFor(WindowManagerReady, 30000);
}

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.problem.empty()) GTEST_SKIP() << desktop.problem;
        ASSERT_TRUE(x11.Ok());
        char folder[] = "/tmp/tessarin-wm-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        line.emplace(linux_platform::RunningCopySocket::PathForTesting{folder_ + "/call.socket"});
        toolkit.emplace();
        toolkit->SetRunningCopyLine(*line);
        toolkit->CreateMainWindow(handlers, MainWindowFixedTexts());
        window = static_cast<xcb_window_t>(toolkit->Window()->winId());
        // Managed and on the screen: what the window manager allows is told, the window is
        // in its list and shown in its frame (requests that come earlier may be dropped).
        auto managed = [&] {
            const std::vector<std::uint32_t> windows = x11.Values(x11.Root(), "_NET_CLIENT_LIST");
            return !x11.Values(window, "_NET_WM_ALLOWED_ACTIONS").empty() &&
                   std::find(windows.begin(), windows.end(), window) != windows.end() && x11.Viewable(window);
        };
        // On a busy machine openbox may quit right after its start, or miss a window mapped
        // while it was still starting: started again if need be, it is shown the window anew.
        for (int start = 0; start < 3 && !WaitFor(managed, 5000); ++start) {
            RestartWindowManagerIfItQuit();
            toolkit->Window()->hide();
            toolkit->Window()->show();
        }
        ASSERT_TRUE(managed());
    }
    void TearDown() override {
        if (toolkit) toolkit->DestroyMainWindow();
        // The line uses the toolkit's hidden window: it goes first, as in the program.
        line.reset();
        toolkit.reset();
        if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
    }

    X11 x11;
    NoHandlers handlers;
    std::optional<linux_platform::RunningCopySocket> line;
    std::optional<QtToolkit> toolkit;
    xcb_window_t window = XCB_WINDOW_NONE;
    std::string folder_;
};

TEST_F(WindowManagerTest, OnlyMovingAndClosingAreOffered) {
    EXPECT_TRUE(x11.Has(window, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_CLOSE"));
    EXPECT_TRUE(x11.Has(window, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MOVE"));
    for (const char* action : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                               "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN"}) {
        EXPECT_FALSE(x11.Has(window, "_NET_WM_ALLOWED_ACTIONS", action)) << action;
    }
    // What other window managers read: functions move and close (no minimise 8, maximise 16,
    // resize 2), no decoration for those buttons or a resize handle.
    const std::vector<std::uint32_t> motif = x11.Values(window, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_EQ(motif[0] & 3u, 3u);
    EXPECT_EQ(motif[1], 0x24u);
    EXPECT_EQ(motif[2] & (0x01u | 0x04u | 0x20u | 0x40u), 0u);
    const std::vector<std::uint32_t> types = x11.Values(window, "_NET_WM_WINDOW_TYPE");
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types[0], x11.Atom("_NET_WM_WINDOW_TYPE_TOOLBAR"));
    EXPECT_EQ(types[1], x11.Atom("_NET_WM_WINDOW_TYPE_UTILITY"));
    // WM_NORMAL_HINTS: a fixed size, the smallest and the largest alike.
    const std::vector<std::uint32_t> size = x11.Values(window, "WM_NORMAL_HINTS");
    ASSERT_GE(size.size(), 9u);
    EXPECT_EQ(size[5], 170u);
    EXPECT_EQ(size[6], 184u);
    EXPECT_EQ(size[7], 170u);
    EXPECT_EQ(size[8], 184u);
    EXPECT_TRUE(x11.Has(window, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(x11.Has(window, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));
}

TEST_F(WindowManagerTest, AMinimiseOrMaximiseRequestLeavesTheWindowAsItIs) {
    constexpr std::uint32_t kIconicState = 3;
    constexpr std::uint32_t kNormalState = 1;
    constexpr std::uint32_t kAdd = 1;
    constexpr std::uint32_t kSourcePager = 2;
    auto changed = [&] {
        const std::vector<std::uint32_t> state = x11.Values(window, "WM_STATE");
        return state.empty() || state[0] != kNormalState || x11.Has(window, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN") ||
               x11.Has(window, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_HORZ");
    };
    // Asked again for a while: a window manager drops what comes in the first moments of a
    // window it has just taken over, and a request that goes through shows within a moment.
    for (int attempt = 0; attempt < 10 && !changed(); ++attempt) {
        x11.Ask(window, "WM_CHANGE_STATE", {kIconicState});
        x11.Ask(window, "_NET_WM_STATE",
                {kAdd, x11.Atom("_NET_WM_STATE_MAXIMIZED_HORZ"), x11.Atom("_NET_WM_STATE_MAXIMIZED_VERT"), kSourcePager});
        WaitFor(changed, 100);
    }
    EXPECT_FALSE(changed()) << "WM_STATE " << x11.Values(window, "WM_STATE").front();
    EXPECT_FALSE(toolkit->Window()->isMinimized());
    EXPECT_EQ(toolkit->Window()->size(), QSize(170, 184));
}

TEST_F(WindowManagerTest, ACallOnTheLineBringsTheWindowOntoTheUsersDesktopActive) {
    // The user went to another desktop; the window stayed on the first.
    x11.Ask(x11.Root(), "_NET_CURRENT_DESKTOP", {1, XCB_CURRENT_TIME});
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<std::uint32_t> current = x11.Values(x11.Root(), "_NET_CURRENT_DESKTOP");
        return !current.empty() && current[0] == 1;
    }));
    ASSERT_EQ(x11.Values(window, "_NET_WM_DESKTOP"), std::vector<std::uint32_t>{0});

    // A second start calls from its own process; here from another thread, while this one runs
    // the loop that answers.
    std::atomic<bool> done{false};
    bool answered = false;
    std::thread second([&] {
        linux_platform::RunningCopySocket caller(linux_platform::RunningCopySocket::PathForTesting{line->Path()});
        answered = caller.Call();
        done = true;
    });
    WaitFor([&] { return done.load(); });
    second.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(WaitFor([&] {
        return x11.Values(window, "_NET_WM_DESKTOP") == std::vector<std::uint32_t>{1} &&
               x11.Values(x11.Root(), "_NET_ACTIVE_WINDOW") == std::vector<std::uint32_t>{window};
    }));
    // The user stays where they went.
    EXPECT_EQ(x11.Values(x11.Root(), "_NET_CURRENT_DESKTOP"), std::vector<std::uint32_t>{1});
}

TEST(RunningCopyLineTest, ACallWithNobodyListeningIsAnsweredByNobody) {
    linux_platform::RunningCopySocket nobody(
        linux_platform::RunningCopySocket::PathForTesting{"/tmp/tessarin-wm-none-" + std::to_string(getpid())});
    EXPECT_FALSE(nobody.Call());
}

// Xvfb on a display it picks, then openbox on it, ready once it has claimed the display.
void StartDesktop() {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        desktop.problem = "no pipe";
        return;
    }
    desktop.server = Spawn({"Xvfb", "-displayfd", std::to_string(pipeEnds[1]), "-screen", "0", "1024x768x24",
                            "-nolisten", "tcp"});
    close(pipeEnds[1]);
    std::string number;
    char c = 0;
    while (read(pipeEnds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(pipeEnds[0]);
    if (number.empty()) {
        desktop.problem = "Xvfb cannot be started (scripts/install-deps installs it)";
        return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    for (int start = 0; start < 3 && !WindowManagerReady(); ++start) {
        RestartWindowManagerIfItQuit();
    }
    if (!WindowManagerReady()) desktop.problem = "openbox cannot be started (scripts/install-deps installs it)";
}

void StopDesktop() {
    for (pid_t pid : {desktop.manager, desktop.server}) {
        if (pid <= 0) continue;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace
}  // namespace tessarin::qt

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests starts nothing.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    tessarin::qt::StartDesktop();
    setenv("QT_QPA_PLATFORM", tessarin::qt::desktop.problem.empty() ? "xcb" : "offscreen", 1);
    // No session bus: without an address libdbus would start one for the test's display (and
    // reach a developer's own bus with one).
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus", 1);
    int code = 0;
    {
        QApplication application(argc, argv);
        code = RUN_ALL_TESTS();
    }
    tessarin::qt::StopDesktop();
    return code;
}
