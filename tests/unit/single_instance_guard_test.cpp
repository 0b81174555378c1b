// The single-instance guard as the program runs it: a second copy shows the message, then
// brings the running copy forward, and touches nothing; a mutex that cannot be made lets the
// start go on, and a lock that cannot be had at all stops it with its reason; against the
// simulated platform.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/single_instance_guard.h"
#include "sim_fixture.h"

namespace tessarin {
namespace {

using sim::SimFiles;
using sim::SimToolkit;

// One simulated process, with the mutexes and files of the machine it runs on.
struct Process : sim::SimProcess {
    Process(std::shared_ptr<sim::SimMutexNamespace> mutexes, SimFiles& files)
        : SimProcess(files, std::move(mutexes)) {}
};

class SingleInstanceGuardTest : public ::testing::Test {
protected:
    void SetUp() override { Guard() = GuardUnit{}; }
    std::shared_ptr<sim::SimMutexNamespace> mutexes = std::make_shared<sim::SimMutexNamespace>();
    SimFiles files;
};

TEST_F(SingleInstanceGuardTest, SecondCopyShowsTheMessageTouchesNothingAndEndsWithZero) {
    Process first(mutexes, files);
    Process second(mutexes, files);
    int secondExit = -1;
    std::string fileWhileSecondRan;
    first.toolkit.onRun = [&](SimToolkit& toolkit) {
        const int writesBefore = files.writes;
        // The guard handle is per process: the second copy starts with its own.
        const GuardUnit firstGuard = Guard();
        Guard() = GuardUnit{};
        secondExit = RunProgram(second.platform);
        Guard() = firstGuard;
        EXPECT_EQ(files.writes, writesBefore);
        // The first copy is unaffected: it still runs and still holds the name.
        EXPECT_TRUE(toolkit.WindowOpen());
        EXPECT_EQ(mutexes->openHandles[kGuardMutexName], 1);
        toolkit.RequestClose();
    };
    RunProgram(first.platform);

    EXPECT_EQ(secondExit, 0);
    EXPECT_EQ(second.toolkit.messages,
              std::vector<std::string>{"Internet Tessarin V2.0 wird bereits ausgef\xFChrt"});
    // Once, after the box was answered; the first copy calls nobody.
    EXPECT_EQ(second.toolkit.runningCopyCalls, std::vector<std::size_t>{1});
    EXPECT_TRUE(first.toolkit.runningCopyCalls.empty());
    EXPECT_TRUE(second.toolkit.events.empty());  // no window was created
    EXPECT_EQ(second.toolkit.Title(), "tessarin");  // the box carried the default caption

    Process third(mutexes, files);
    EXPECT_EQ(RunProgram(third.platform), 0);
    EXPECT_TRUE(third.toolkit.messages.empty());
    EXPECT_FALSE(third.toolkit.events.empty());
}

TEST_F(SingleInstanceGuardTest, MutexThatCannotBeCreatedLetsTheStartGoOn) {
    Process process(mutexes, files);
    process.kernel.failMutexCreation = true;
    EXPECT_EQ(RunProgram(process.platform), 0);
    EXPECT_TRUE(process.toolkit.messages.empty());
    EXPECT_EQ(process.toolkit.events.front(), "FormCreate");
}

TEST_F(SingleInstanceGuardTest, ALockThatCannotBeHadAtAllStopsTheStartWithItsReason) {
    // A second copy on the same files could not be told apart: no window, no file touched.
    Process process(mutexes, files);
    process.kernel.instanceLockUnavailable = "/run/tessarin belongs to another user";
    EXPECT_EQ(RunProgram(process.platform), 0);
    EXPECT_EQ(process.toolkit.messages,
              std::vector<std::string>{"Internet Tessarin V2.0 is not started: its instance lock cannot be "
                                       "taken (/run/tessarin belongs to another user)"});
    EXPECT_TRUE(process.toolkit.events.empty());
    // Whether another copy runs is unknown: nobody is called.
    EXPECT_TRUE(process.toolkit.runningCopyCalls.empty());
    EXPECT_EQ(files.writes, 0);
    EXPECT_EQ(Guard().GuardHandle, 0u);
}

}  // namespace
}  // namespace tessarin
