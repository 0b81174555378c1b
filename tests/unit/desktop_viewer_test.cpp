// The desktop's viewer through a stand-in xdg-open: a failure it answers at once is the
// open's failure with xdg-open's reason; one that keeps its viewer in the foreground is a
// picture shown, and lives on after the wait.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/linux/desktop_viewer.h"
#include "platform/sim/sim_kernel.h"
#include "platform/sim/sim_toolkit.h"

namespace tessarin::linux_platform {
namespace {

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/tessarin-viewer-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        paths_.xdgOpen = folder_ + "/xdg-open";
        paths_.answerWait = std::chrono::milliseconds(500);
    }
    void TearDown() override {
        // The foreground viewer's stand-in, wherever it got to.
        std::ifstream pidFile(folder_ + "/viewer.pid");
        pid_t viewer = 0;
        if (pidFile >> viewer && viewer > 0) kill(viewer, SIGKILL);
        std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    void XdgOpen(const std::string& body) {
        std::ofstream(paths_.xdgOpen) << "#!/bin/sh\n" << body;
        chmod(paths_.xdgOpen.c_str(), 0755);
    }

    std::string folder_;
    ViewerPaths paths_;
};

TEST_F(ViewerTest, XdgOpensQuickFailureIsTheOpensWithItsReason) {
    const struct {
        const char* body;
        bool opened;
        const char* reason;
    } rows[] = {
        {"exit 0\n", true, ""},
        {"exit 3\n", false, "no application to show SVG pictures is installed (xdg-open: a tool it needs is missing)"},
        {"exit 4\n", false, "no application could show it (xdg-open: the action failed)"},
        {"exit 1\n", false, "the viewer failed (xdg-open exit 1)"},
    };
    for (const auto& row : rows) {
        XdgOpen(row.body);
        DesktopViewer viewer(paths_);
        std::string reason;
        EXPECT_EQ(viewer.Open(folder_ + "/x.svg", reason), row.opened) << row.body;
        if (!row.opened) EXPECT_EQ(reason, row.reason) << row.body;
    }
}

TEST_F(ViewerTest, AViewerInTheForegroundIsShownAndOutlivesTheWait) {
    XdgOpen("echo $$ > '" + folder_ + "/viewer.pid'\nexec sleep 30\n");
    DesktopViewer viewer(paths_);
    std::string reason;
    EXPECT_TRUE(viewer.Open(folder_ + "/x.svg", reason)) << reason;
    std::ifstream pidFile(folder_ + "/viewer.pid");
    pid_t pid = 0;
    ASSERT_TRUE(pidFile >> pid);
    EXPECT_EQ(kill(pid, 0), 0) << "the viewer was ended with the wait";
}

TEST_F(ViewerTest, TheWindowIsKeptAliveWhileTheAnswerIsWaitedFor) {
    XdgOpen("sleep 0.3\nexit 0\n");
    sim::SimKernel kernel;
    sim::SimToolkit toolkit(kernel);
    DesktopViewer viewer(toolkit, paths_);
    std::string reason;
    EXPECT_TRUE(viewer.Open(folder_ + "/x.svg", reason)) << reason;
    EXPECT_GT(toolkit.processMessagesCalls, 5);
}

TEST_F(ViewerTest, AMissingXdgOpenNamesItsPackage) {
    DesktopViewer viewer(paths_);
    std::string reason;
    EXPECT_FALSE(viewer.Open(folder_ + "/x.svg", reason));
    EXPECT_EQ(reason, paths_.xdgOpen + " is missing (the xdg-utils package)");
}

}  // namespace
}  // namespace tessarin::linux_platform
