#pragma once
// A deterministic kernel for tests: a manual clock that only moves when the test (or Sleep)
// moves it, and named mutexes in a namespace that several SimKernels can share, one per
// simulated process.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel.h"

namespace tessarin::sim {

// Names of the mutexes that simulated processes hold open, with the number of handles.
struct SimMutexNamespace {
    std::map<std::string, int> openHandles;
};

class SimKernel : public Kernel {
public:
    SimKernel();
    explicit SimKernel(std::shared_ptr<SimMutexNamespace> mutexes);

    Handle CreateMutexA(bool initialOwner, const std::string& name) override;
    std::uint32_t GetLastError() override { return lastError_; }
    std::string LastErrorDetail() override { return lastErrorDetail_; }
    bool CloseHandle(Handle handle) override;
    void GetLocalTime(SystemTime& time) override;
    void Sleep(std::uint32_t milliseconds) override;
    std::string ExecutablePath() override { return executablePath; }
    // Records the folder as `workingFolder`; fails with `workingFolderFailure` when that is set.
    bool SetCurrentDirectoryA(const std::string& folder, std::string& reason) override;

    // The clock: the local time of day is `start` plus the milliseconds moved since.
    void SetLocalTime(int year, int month, int day, int hour, int minute, int second,
                      int millisecond = 0);
    void AdvanceClock(std::uint64_t milliseconds) { elapsedMs_ += milliseconds; }
    std::uint64_t ElapsedMs() const { return elapsedMs_; }

    std::string executablePath = "/opt/tessarin/tessarin";
    std::string workingFolder = "/home/user";
    std::string workingFolderFailure;
    bool failMutexCreation = false;  // CreateMutexA answers 0 with error 5
    // When set, CreateMutexA answers 0 with kErrorInstanceLockUnavailable and this detail.
    std::optional<std::string> instanceLockUnavailable;
    std::vector<std::uint32_t> sleeps;
    bool recordSleeps = true;  // off for long runs, whose record would only grow

private:
    std::shared_ptr<SimMutexNamespace> mutexes_;
    std::map<Handle, std::string> handles_;
    Handle nextHandle_ = 0x100;
    std::uint32_t lastError_ = 0;
    std::string lastErrorDetail_;
    std::int64_t startDays_ = 0;   // days since 1970-01-01
    std::int64_t startMs_ = 0;     // milliseconds into that day
    std::uint64_t elapsedMs_ = 0;
};

}  // namespace tessarin::sim
