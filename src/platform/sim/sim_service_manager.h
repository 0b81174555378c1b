#pragma once
// The service manager as tests read it: every message it was told, in order, in the protocol's
// words ("READY=1", "STATUS=...", "WATCHDOG=1", "STOPPING=1", "TICK=<ms>").
#include <cstdint>
#include <string>
#include <vector>

#include "platform/service_manager.h"

namespace tessarin::sim {

class SimServiceManager : public ServiceManager {
public:
    void Ready(const std::string& status) override {
        messages.push_back("READY=1");
        messages.push_back("STATUS=" + status);
    }
    void Status(const std::string& status) override { messages.push_back("STATUS=" + status); }
    void TickInterval(std::uint32_t milliseconds) override {
        messages.push_back("TICK=" + std::to_string(milliseconds));
    }
    void Alive() override { messages.push_back("WATCHDOG=1"); }
    void Stopping() override { messages.push_back("STOPPING=1"); }

    std::vector<std::string> messages;
};

}  // namespace tessarin::sim
