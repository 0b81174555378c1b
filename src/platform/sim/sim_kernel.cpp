#include "platform/sim/sim_kernel.h"

#include <chrono>

namespace tessarin::sim {

SimKernel::SimKernel() : SimKernel(std::make_shared<SimMutexNamespace>()) {}

SimKernel::SimKernel(std::shared_ptr<SimMutexNamespace> mutexes) : mutexes_(std::move(mutexes)) {
    SetLocalTime(2026, 12, 24, 9, 30, 15);
}

Handle SimKernel::CreateMutexA(bool /*initialOwner*/, const std::string& name) {
    lastErrorDetail_.clear();
    if (failMutexCreation) {
        lastError_ = 5;
        return 0;
    }
    if (instanceLockUnavailable) {
        lastError_ = kErrorInstanceLockUnavailable;
        lastErrorDetail_ = *instanceLockUnavailable;
        return 0;
    }
    int& open = mutexes_->openHandles[name];
    lastError_ = open > 0 ? kErrorAlreadyExists : kErrorSuccess;
    ++open;
    const Handle handle = nextHandle_++;
    handles_[handle] = name;
    return handle;
}

bool SimKernel::SetCurrentDirectoryA(const std::string& folder, std::string& reason) {
    if (!workingFolderFailure.empty()) {
        reason = workingFolderFailure;
        return false;
    }
    workingFolder = folder;
    return true;
}

bool SimKernel::CloseHandle(Handle handle) {
    const auto it = handles_.find(handle);
    if (it == handles_.end()) return false;
    if (--mutexes_->openHandles[it->second] == 0) mutexes_->openHandles.erase(it->second);
    handles_.erase(it);
    return true;
}

void SimKernel::SetLocalTime(int year, int month, int day, int hour, int minute, int second,
                             int millisecond) {
    using namespace std::chrono;
    const sys_days date = year_month_day{std::chrono::year{year}, std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
    startDays_ = date.time_since_epoch().count();
    startMs_ = ((hour * 60 + minute) * 60 + second) * 1000LL + millisecond;
    elapsedMs_ = 0;
}

void SimKernel::GetLocalTime(SystemTime& time) {
    using namespace std::chrono;
    const std::int64_t total = startMs_ + static_cast<std::int64_t>(elapsedMs_);
    const std::int64_t dayMs = 86400000;
    const sys_days date{days{startDays_ + total / dayMs}};
    const year_month_day ymd{date};
    const std::int64_t ms = total % dayMs;
    time.year = static_cast<std::uint16_t>(static_cast<int>(ymd.year()));
    time.month = static_cast<std::uint16_t>(static_cast<unsigned>(ymd.month()));
    time.day = static_cast<std::uint16_t>(static_cast<unsigned>(ymd.day()));
    time.dayOfWeek = static_cast<std::uint16_t>(weekday{date}.c_encoding());
    time.hour = static_cast<std::uint16_t>(ms / 3600000);
    time.minute = static_cast<std::uint16_t>(ms / 60000 % 60);
    time.second = static_cast<std::uint16_t>(ms / 1000 % 60);
    time.milliseconds = static_cast<std::uint16_t>(ms % 1000);
}

void SimKernel::Sleep(std::uint32_t milliseconds) {
    if (recordSleeps) sleeps.push_back(milliseconds);
    elapsedMs_ += milliseconds;
}

}  // namespace tessarin::sim
