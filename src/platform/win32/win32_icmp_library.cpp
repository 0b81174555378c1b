#include "platform/win32/win32_icmp_library.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tessarin::win32 {

namespace {

HMODULE AsModule(Module module) {
    return reinterpret_cast<HMODULE>(module);
}

template <typename F>
F Entry(Module module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(AsModule(module), name)));
}

}  // namespace

std::size_t EchoReplyBufferSize(std::uint16_t dataSize) {
    return sizeof(::ICMP_ECHO_REPLY) + dataSize + 8;
}

std::uint32_t Win32IcmpLibrary::SetErrorMode(std::uint32_t mode) {
    return ::SetErrorMode(mode);
}

Module Win32IcmpLibrary::LoadLibraryA(const std::string& name) {
    const Module module = reinterpret_cast<Module>(::LoadLibraryA(name.c_str()));
    if (module != 0 && module_ == 0) {
        module_ = module;
        create_ = Entry<CreateFileCall>(module, "IcmpCreateFile");
        close_ = Entry<CloseHandleCall>(module, "IcmpCloseHandle");
        send_ = Entry<SendEchoCall>(module, "IcmpSendEcho");
    }
    return module;
}

bool Win32IcmpLibrary::GetProcAddress(Module module, const std::string& name) {
    return module != 0 && ::GetProcAddress(AsModule(module), name.c_str()) != nullptr;
}

bool Win32IcmpLibrary::FreeLibrary(Module module) {
    if (module == 0) return false;
    if (module == module_) {
        module_ = 0;
        create_ = nullptr;
        close_ = nullptr;
        send_ = nullptr;
    }
    return ::FreeLibrary(AsModule(module)) != FALSE;
}

Handle Win32IcmpLibrary::IcmpCreateFile() {
    if (create_ == nullptr) return kInvalidHandleValue;
    return reinterpret_cast<Handle>(create_());
}

bool Win32IcmpLibrary::IcmpCloseHandle(Handle handle) {
    return close_ != nullptr && close_(reinterpret_cast<void*>(handle)) != 0;
}

std::uint32_t Win32IcmpLibrary::IcmpSendEcho(Handle handle, IPv4Address destination,
                                             const std::uint8_t* requestData, std::uint16_t requestSize,
                                             const IP_OPTION_INFORMATION* options, std::uint8_t* replyBuffer,
                                             std::uint32_t replySize, std::uint32_t timeout) {
    if (send_ == nullptr || replyBuffer == nullptr || replySize < sizeof(tessarin::ICMP_ECHO_REPLY)) return 0;
    ::IP_OPTION_INFORMATION native {};
    if (options != nullptr) {
        native.Ttl = options->Ttl;
        native.Tos = options->Tos;
        native.Flags = options->Flags;
        native.OptionsSize = options->OptionsSize;
        native.OptionsData = const_cast<unsigned char*>(options->OptionsData);
    }
    // The caller's buffer is sized for the core's record; the system's needs more.
    std::vector<unsigned char> reply(EchoReplyBufferSize(requestSize));
    std::vector<unsigned char> request(requestData, requestData + requestSize);
    const DWORD replies = send_(reinterpret_cast<void*>(handle), destination, request.data(), requestSize,
                                options != nullptr ? &native : nullptr, reply.data(),
                                static_cast<DWORD>(reply.size()), timeout);
    if (replies == 0) return 0;
    ::ICMP_ECHO_REPLY record;
    std::memcpy(&record, reply.data(), sizeof record);
    tessarin::ICMP_ECHO_REPLY out;
    out.Address = record.Address;
    out.Status = record.Status;
    out.RoundTripTime = record.RoundTripTime;
    out.DataSize = record.DataSize;
    std::memcpy(replyBuffer, &out, sizeof out);
    // The echoed data follows the record, as far as the caller's buffer holds it.
    const unsigned char* data = static_cast<const unsigned char*>(record.Data);
    const std::size_t room = replySize - sizeof out;
    if (data != nullptr && data >= reply.data() && data < reply.data() + reply.size()) {
        const std::size_t available = reply.data() + reply.size() - data;
        const std::size_t n = std::min<std::size_t>({std::size_t{record.DataSize}, room, available});
        std::memcpy(replyBuffer + sizeof out, data, n);
    }
    return replies;
}

}  // namespace tessarin::win32
