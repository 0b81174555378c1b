#pragma once
// Sockets and the ICMP library, scripted by the test: start-up answers, resolver entries,
// raw sockets whose sent datagrams are recorded and whose received ones the test queues,
// and echo library answers.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/icmp_library.h"
#include "platform/sockets.h"
#include "platform/toolkit.h"

namespace tessarin::sim {

class SimSockets : public Sockets {
public:
    explicit SimSockets(Toolkit& toolkit) : toolkit_(toolkit) {}

    int WSAStartup(std::uint16_t version) override;
    int WSACancelBlockingCall() override { calls.push_back("WSACancelBlockingCall"); return 0; }
    int WSACleanup() override { calls.push_back("WSACleanup"); return 0; }
    std::uint32_t inet_addr(const std::string& text) override;
    std::optional<HostEntry> gethostbyname(const std::string& name) override;
    Socket socket(int af, int type, int protocol) override;
    int setsockopt(Socket s, int level, int optname, const void* value, int length) override;
    int closesocket(Socket s) override;
    int WSAAsyncSelect(Socket s, WindowHandle window, std::uint32_t msg, long events) override;
    int sendto(Socket s, const std::uint8_t* data, int length, int flags, const SockAddrIn& to) override;
    int recvfrom(Socket s, std::uint8_t* buffer, int length, int flags, SockAddrIn& from) override;

    // A datagram arrives on the socket: it is queued and its window is told, as the system
    // does.
    void Arrive(Socket s, std::vector<std::uint8_t> datagram, std::uint32_t source);

    int startupAnswer = 0;
    bool recordTraffic = true;  // `calls`, `sent` and `recvfromLengths`; off for long runs
    bool rawSocketsAllowed = true;
    int setsockoptAnswer = 0;
    bool sendFails = false;
    std::map<std::string, HostEntry> hosts;  // what the resolver knows
    // Runs inside each name look-up, as the user may act while it waits.
    std::function<void()> onLookup;
    std::vector<std::string> calls;          // the calls made, in order, by name
    std::vector<std::string> lookups;        // names given to gethostbyname

    struct Sent {
        Socket socket;
        std::vector<std::uint8_t> data;
        SockAddrIn to;
    };
    std::vector<Sent> sent;
    std::uint64_t sendCount = 0;
    std::set<Socket> open;
    struct Selection {
        WindowHandle window;
        std::uint32_t msg;
        long events;
    };
    std::map<Socket, Selection> selections;
    int recvfromCalls = 0;
    std::vector<int> recvfromLengths;  // the buffer length of each read, in order

private:
    Toolkit& toolkit_;
    Socket next_ = 3;
    std::map<Socket, std::deque<std::pair<std::vector<std::uint8_t>, std::uint32_t>>> inbox_;
};

class SimIcmpLibrary : public IcmpLibrary {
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

    bool loadable = true;
    std::set<std::string> missingEntryPoints;
    bool createFails = false;
    // What the next echo answers: the number of replies and the record written.
    std::uint32_t replies = 1;
    ICMP_ECHO_REPLY reply;
    // Runs inside each echo, before it answers.
    std::function<void()> onSend;

    std::vector<std::string> calls;
    std::optional<std::uint32_t> errorMode;
    struct Echo {
        Handle handle;
        IPv4Address destination;
        std::vector<std::uint8_t> data;
        IP_OPTION_INFORMATION options;
        std::uint32_t replySize;
        std::uint32_t timeout;
    };
    std::vector<Echo> echoes;
    std::set<Handle> openHandles;

private:
    Handle next_ = 0x50;
};

}  // namespace tessarin::sim
