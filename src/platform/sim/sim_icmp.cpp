#include "platform/sim/sim_icmp.h"

#include <algorithm>
#include <cstring>

namespace tessarin::sim {

int SimSockets::WSAStartup(std::uint16_t /*version*/) {
    calls.push_back("WSAStartup");
    return startupAnswer;
}

std::uint32_t SimSockets::inet_addr(const std::string& text) {
    if (recordTraffic) calls.push_back("inet_addr");
    // Four decimal numbers of at most 255, as the real conversion takes them.
    std::uint32_t address = 0;
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t end = pos;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == pos || end - pos > 3) return 0xFFFFFFFFu;
        const int value = std::stoi(text.substr(pos, end - pos));
        if (value > 255) return 0xFFFFFFFFu;
        address |= static_cast<std::uint32_t>(value) << (8 * i);
        if (i < 3) {
            if (end >= text.size() || text[end] != '.') return 0xFFFFFFFFu;
            pos = end + 1;
        } else if (end != text.size()) {
            return 0xFFFFFFFFu;
        }
    }
    return address;
}

std::optional<HostEntry> SimSockets::gethostbyname(const std::string& name) {
    if (recordTraffic) calls.push_back("gethostbyname");
    if (recordTraffic) lookups.push_back(name);
    if (onLookup) onLookup();
    const auto it = hosts.find(name);
    if (it == hosts.end()) return std::nullopt;
    return it->second;
}

Socket SimSockets::socket(int af, int type, int protocol) {
    if (recordTraffic) calls.push_back("socket");
    if (af != kAfInet || type != kSockRaw || protocol != kIpProtoIcmp || !rawSocketsAllowed) {
        return kInvalidSocket;
    }
    const Socket s = next_++;
    open.insert(s);
    return s;
}

int SimSockets::setsockopt(Socket /*s*/, int /*level*/, int /*optname*/, const void* /*value*/,
                           int /*length*/) {
    if (recordTraffic) calls.push_back("setsockopt");
    return setsockoptAnswer;
}

int SimSockets::closesocket(Socket s) {
    if (recordTraffic) calls.push_back("closesocket");
    selections.erase(s);
    inbox_.erase(s);
    return open.erase(s) == 1 ? 0 : kSocketError;
}

int SimSockets::WSAAsyncSelect(Socket s, WindowHandle window, std::uint32_t msg, long events) {
    if (recordTraffic) calls.push_back("WSAAsyncSelect");
    if (open.count(s) == 0) return kSocketError;
    selections[s] = Selection{window, msg, events};
    return 0;
}

int SimSockets::sendto(Socket s, const std::uint8_t* data, int length, int /*flags*/,
                       const SockAddrIn& to) {
    if (recordTraffic) calls.push_back("sendto");
    if (sendFails || open.count(s) == 0) return kSocketError;
    ++sendCount;
    if (recordTraffic) {
        sent.push_back(Sent{s, std::vector<std::uint8_t>(data, data + length), to});
    } else {
        sent.assign(1, Sent{s, std::vector<std::uint8_t>(data, data + length), to});  // the last only
    }
    return length;
}

int SimSockets::recvfrom(Socket s, std::uint8_t* buffer, int length, int /*flags*/, SockAddrIn& from) {
    ++recvfromCalls;
    if (recordTraffic) recvfromLengths.push_back(length);
    auto& queue = inbox_[s];
    if (queue.empty()) return kSocketError;  // would block
    auto [datagram, source] = std::move(queue.front());
    queue.pop_front();
    const int n = std::min<int>(length, static_cast<int>(datagram.size()));
    std::memcpy(buffer, datagram.data(), static_cast<std::size_t>(n));
    from.sin_addr = source;
    return n;
}

void SimSockets::Arrive(Socket s, std::vector<std::uint8_t> datagram, std::uint32_t source) {
    inbox_[s].emplace_back(std::move(datagram), source);
    const auto it = selections.find(s);
    if (it != selections.end()) {
        toolkit_.PostMessage(it->second.window, it->second.msg, static_cast<std::uintptr_t>(s), kFdRead);
    }
}

std::uint32_t SimIcmpLibrary::SetErrorMode(std::uint32_t mode) {
    calls.push_back("SetErrorMode");
    const std::uint32_t previous = errorMode.value_or(0);
    errorMode = mode;
    return previous;
}

Module SimIcmpLibrary::LoadLibraryA(const std::string& /*name*/) {
    calls.push_back("LoadLibraryA");
    return loadable ? 0x7000 : 0;
}

bool SimIcmpLibrary::GetProcAddress(Module /*module*/, const std::string& name) {
    calls.push_back("GetProcAddress " + name);
    return missingEntryPoints.count(name) == 0;
}

bool SimIcmpLibrary::FreeLibrary(Module /*module*/) {
    calls.push_back("FreeLibrary");
    return true;
}

Handle SimIcmpLibrary::IcmpCreateFile() {
    calls.push_back("IcmpCreateFile");
    if (createFails) return kInvalidHandleValue;
    const Handle h = next_++;
    openHandles.insert(h);
    return h;
}

bool SimIcmpLibrary::IcmpCloseHandle(Handle handle) {
    calls.push_back("IcmpCloseHandle");
    return openHandles.erase(handle) == 1;
}

std::uint32_t SimIcmpLibrary::IcmpSendEcho(Handle handle, IPv4Address destination,
                                           const std::uint8_t* requestData, std::uint16_t requestSize,
                                           const IP_OPTION_INFORMATION* options,
                                           std::uint8_t* replyBuffer, std::uint32_t replySize,
                                           std::uint32_t timeout) {
    calls.push_back("IcmpSendEcho");
    echoes.push_back(Echo{handle, destination,
                          std::vector<std::uint8_t>(requestData, requestData + requestSize),
                          options != nullptr ? *options : IP_OPTION_INFORMATION{}, replySize, timeout});
    if (onSend) onSend();
    if (replies > 0 && replySize >= sizeof reply) std::memcpy(replyBuffer, &reply, sizeof reply);
    return replies;
}

}  // namespace tessarin::sim
