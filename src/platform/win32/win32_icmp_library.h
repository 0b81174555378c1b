#pragma once
// The ICMP echo library: ICMP.DLL itself, loaded at run time with LoadLibraryA and called
// through the entry points GetProcAddress finds. The system's reply record is wider than the
// core's (on Win64 it holds a data pointer and the options, 40 bytes): the reply lands in a
// buffer of the system's size here and is handed over in the core's layout.
#include <cstddef>
#include <cstdint>

#include "platform/icmp_library.h"

namespace tessarin::win32 {

// The room IcmpSendEcho needs for one reply of `dataSize` bytes: the system's record, the
// data, and the 8 bytes of an ICMP error header it may put there.
std::size_t EchoReplyBufferSize(std::uint16_t dataSize);

class Win32IcmpLibrary : public IcmpLibrary {
public:
    std::uint32_t SetErrorMode(std::uint32_t mode) override;
    Module LoadLibraryA(const std::string& name) override;
    bool GetProcAddress(Module module, const std::string& name) override;
    bool FreeLibrary(Module module) override;
    Handle IcmpCreateFile() override;
    bool IcmpCloseHandle(Handle handle) override;
    std::uint32_t IcmpSendEcho(Handle handle, IPv4Address destination, const std::uint8_t* requestData,
                               std::uint16_t requestSize, const IP_OPTION_INFORMATION* options,
                               std::uint8_t* replyBuffer, std::uint32_t replySize,
                               std::uint32_t timeout) override;

private:
    using CreateFileCall = void* (__stdcall*)();
    using CloseHandleCall = int (__stdcall*)(void*);
    using SendEchoCall = unsigned long (__stdcall*)(void*, unsigned long, void*, unsigned short, void*,
                                                    void*, unsigned long, unsigned long);
    Module module_ = 0;
    CreateFileCall create_ = nullptr;
    CloseHandleCall close_ = nullptr;
    SendEchoCall send_ = nullptr;
};

}  // namespace tessarin::win32
