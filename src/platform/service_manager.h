#pragma once
// The service manager that started the program (systemd), told how the service is doing: ready
// once the monitor has made its first connection check, a one-line status whenever it changes,
// a sign of life from every tick of the loop, and the stop as it begins. Under no service
// manager every call does nothing. Texts are the core's bytes (ASCII in practice).
#include <cstdint>
#include <string>

namespace tessarin {

class ServiceManager {
public:
    virtual ~ServiceManager() = default;

    // The service is up; `status` is the first status line.
    virtual void Ready(const std::string& status) = 0;
    // The status line changed.
    virtual void Status(const std::string& status) = 0;
    // The loop ticks every `milliseconds`: a manager that watches for signs of life must not
    // expect them more often than that.
    virtual void TickInterval(std::uint32_t milliseconds) = 0;
    // A sign of life, from the loop's tick. Cheap: a manager that does not watch drops it.
    virtual void Alive() = 0;
    // The stop has begun (the settings and totals are saved next).
    virtual void Stopping() = 0;
};

// No service manager: the bundle's default, for the window programs and the tests.
class NoServiceManager : public ServiceManager {
public:
    void Ready(const std::string&) override {}
    void Status(const std::string&) override {}
    void TickInterval(std::uint32_t) override {}
    void Alive() override {}
    void Stopping() override {}
    static ServiceManager& Instance() {
        static NoServiceManager manager;
        return manager;
    }
};

}  // namespace tessarin
