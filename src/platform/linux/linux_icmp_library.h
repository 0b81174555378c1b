#pragma once
// The ICMP echo library on the unprivileged ICMP datagram socket. It is "loadable" when this
// user may open such a socket now (net.ipv4.ping_group_range admits one of its groups). An
// echo handle is one socket; IcmpSendEcho waits for at most its time-out, with the toolkit's
// window alive meanwhile, and a close ends the wait as a time-out.
#include <set>

#include "platform/icmp_library.h"
#include "platform/linux/wait_pump.h"

namespace tessarin::linux_platform {

class LinuxIcmpLibrary : public IcmpLibrary {
public:
    LinuxIcmpLibrary() = default;
    explicit LinuxIcmpLibrary(Toolkit& toolkit) : pump_(toolkit) {}
    ~LinuxIcmpLibrary() override;

    std::uint32_t SetErrorMode(std::uint32_t mode) override;
    Module LoadLibraryA(const std::string& name) override;
    bool GetProcAddress(Module module, const std::string& name) override;
    bool FreeLibrary(Module module) override;

    Handle IcmpCreateFile() override;
    bool IcmpCloseHandle(Handle handle) override;
    std::uint32_t IcmpSendEcho(Handle handle, IPv4Address destination,
                               const std::uint8_t* requestData, std::uint16_t requestSize,
                               const IP_OPTION_INFORMATION* options, std::uint8_t* replyBuffer,
                               std::uint32_t replySize, std::uint32_t timeout) override;

    static constexpr Module kModule = 0x1C3B;

private:
    WaitPump pump_;
    std::uint32_t errorMode_ = 0;
    std::set<int> sockets_;
    std::uint16_t sequence_ = 0;
};

}  // namespace tessarin::linux_platform
