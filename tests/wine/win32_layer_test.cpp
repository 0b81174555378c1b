// The Win32 layer under Wine: the buffer protocols, the mends of the Windows calls, the
// hidden windows and WSAAsyncSelect, the files, and the native window's geometry.
//
// Under Wine, InternetDial, DeleteIpForwardEntry and CreateIpForwardEntry are stubs that
// answer 0 and change nothing: the paths that depend on them (redial, the host route taken
// out for the upload and put back) are tested on the sim in the unit tier
// (tests/unit/supervision_test.cpp, tests/unit/publication_test.cpp), not here.
#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/control_ids.h"
#include "platform/win32/pumping_wait.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_icmp_library.h"
#include "platform/win32/win32_internet.h"
#include "platform/win32/win32_ip_helper.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_main_window.h"
#include "platform/win32/win32_sockets.h"
#include "platform/win32/win32_toolkit.h"

#include "monitor/window_texts.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <commctrl.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <icmpapi.h>
#include <wininet.h>
// The toolkit's PostMessage, not the ANSI/Unicode macro of that name.
#undef PostMessage

namespace tessarin::win32 {
namespace {

// ---- the forward table's buffer protocol, against a scripted system call --------------------

struct ScriptedTable {
    std::vector<unsigned long> answers;  // what each call answers, in order
    std::vector<unsigned long> sizes;    // the size each call reports
    unsigned rows = 0;
    int calls = 0;
};

unsigned long Scripted(void* buffer, unsigned long* size, int, void* context) {
    auto& script = *static_cast<ScriptedTable*>(context);
    const int call = script.calls++;
    *size = script.sizes[call];
    if (script.answers[call] == NO_ERROR && buffer != nullptr) {
        auto* table = static_cast<MIB_IPFORWARDTABLE*>(buffer);
        table->dwNumEntries = script.rows;
        for (unsigned i = 0; i < script.rows; ++i) table->table[i].dwForwardDest = 0x0100000A + i;
    }
    return script.answers[call];
}

struct ProtocolCase {
    const char* name;
    std::vector<unsigned long> answers;
    unsigned rows;
    std::uint32_t expected;
    std::size_t expectedRows;
};

TEST(ForwardTableProtocol, AnswersAsTheSystemDoes) {
    const unsigned long fits = offsetof(MIB_IPFORWARDTABLE, table) + 3 * sizeof(::MIB_IPFORWARDROW);
    const ProtocolCase cases[] = {
        {"the size query gives up", {ERROR_BUFFER_OVERFLOW}, 0, kErrorBufferOverflow, 0},
        {"size, then the rows", {ERROR_INSUFFICIENT_BUFFER, NO_ERROR}, 3, kErrorSuccess, 3},
        {"grown in between, asked again", {ERROR_INSUFFICIENT_BUFFER, ERROR_INSUFFICIENT_BUFFER, NO_ERROR}, 3,
         kErrorSuccess, 3},
        {"the fetch fails", {ERROR_INSUFFICIENT_BUFFER, ERROR_NOT_SUPPORTED}, 3, ERROR_NOT_SUPPORTED, 0},
        {"keeps growing", {122, 122, 122, 122, 122}, 3, kErrorInsufficientBuffer, 0},
    };
    for (const ProtocolCase& c : cases) {
        ScriptedTable script;
        script.answers = c.answers;
        script.sizes.assign(c.answers.size(), fits);
        script.rows = c.rows;
        std::vector<MIB_IPFORWARDROW> rows(1);  // stale content must go
        EXPECT_EQ(FetchForwardTable(Scripted, &script, true, rows), c.expected) << c.name;
        EXPECT_EQ(rows.size(), c.expectedRows) << c.name;
        if (!rows.empty()) {
            EXPECT_EQ(rows[2].dwForwardDest, 0x0100000Au + 2) << c.name;
        }
    }
}

// ---- the adapter list's buffer protocol, against a scripted system call ----------------------

struct ScriptedAdapters {
    std::vector<unsigned long> answers;  // what each call answers, in order
    unsigned long size = 0;              // the size the list needs
    int calls = 0;
};

// Two adapters, the second with two addresses, chained as the system chains them.
unsigned long ScriptedAdaptersCall(void* buffer, unsigned long* size, void* context) {
    auto& script = *static_cast<ScriptedAdapters*>(context);
    const unsigned long answer = script.answers[script.calls++];
    if (answer == NO_ERROR && buffer != nullptr && *size >= script.size) {
        auto* adapters = static_cast<::IP_ADAPTER_INFO*>(buffer);
        adapters[0] = {};
        adapters[1] = {};
        std::strcpy(adapters[0].IpAddressList.IpAddress.String, "192.168.0.1");
        std::strcpy(adapters[1].IpAddressList.IpAddress.String, "10.0.0.1");
        static IP_ADDR_STRING second{};
        std::strcpy(second.IpAddress.String, "10.0.0.2");
        adapters[1].IpAddressList.Next = &second;
        adapters[0].Next = &adapters[1];
    }
    *size = script.size;
    return answer;
}

TEST(AdapterListProtocol, TheSizeQueryAndTheRetryStayInTheWindowsFile) {
    const struct {
        const char* name;
        std::vector<unsigned long> answers;
        std::uint32_t expected;
        std::size_t adapters;
    } cases[] = {
        {"size, then the list", {ERROR_BUFFER_OVERFLOW, NO_ERROR}, kErrorSuccess, 2},
        {"grown in between, asked again", {ERROR_BUFFER_OVERFLOW, ERROR_BUFFER_OVERFLOW, NO_ERROR}, kErrorSuccess, 2},
        {"no adapters", {ERROR_NO_DATA}, kErrorNoData, 0},
        {"the fetch fails", {ERROR_BUFFER_OVERFLOW, ERROR_NOT_SUPPORTED}, ERROR_NOT_SUPPORTED, 0},
        {"keeps growing", {111, 111, 111, 111, 111}, kErrorBufferOverflow, 0},
    };
    for (const auto& c : cases) {
        ScriptedAdapters script;
        script.answers = c.answers;
        script.size = 2 * sizeof(::IP_ADAPTER_INFO);
        std::vector<tessarin::IP_ADAPTER_INFO> adapters(1);  // stale content must go
        EXPECT_EQ(FetchAdapters(ScriptedAdaptersCall, &script, adapters), c.expected) << c.name;
        ASSERT_EQ(adapters.size(), c.adapters) << c.name;
        if (c.adapters == 2) {
            EXPECT_EQ(adapters[0].IpAddressList, std::vector<std::string>{"192.168.0.1"}) << c.name;
            EXPECT_EQ(adapters[1].IpAddressList, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"})) << c.name;
        }
    }
}

// ---- WinINet ---------------------------------------------------------------------------------

TEST(Internet, SessionsAreNeverAsynchronous) {
    // With INTERNET_FLAG_ASYNC, FtpPutFileA returns at once and the closing of the handles
    // that follows loses the upload.
    EXPECT_EQ(SessionFlags(INTERNET_FLAG_ASYNC), 0u);
    EXPECT_EQ(SessionFlags(INTERNET_FLAG_ASYNC | INTERNET_FLAG_OFFLINE), static_cast<std::uint32_t>(INTERNET_FLAG_OFFLINE));
    Win32Internet internet;
    const Handle session = internet.InternetOpenA("Tessarin", kInternetOpenTypeDirect, "", "", kInternetFlagAsync);
    ASSERT_NE(session, 0u);
    EXPECT_TRUE(internet.InternetCloseHandle(session));
}

TEST(Internet, TheEntryNameGoesToTheSystemUnchangedAnEmptyOneAsTheAutodialEntry) {
    // The Linux command line's safety rule does not apply: InternetDialA takes any name.
    const char* named[] = {"-opt", "a/b", "a\\b", ".", "..", "T-Online"};
    for (const char* entry : named) EXPECT_EQ(DialEntry(entry), entry) << entry;
    EXPECT_EQ(DialEntry(""), nullptr);
    EXPECT_EQ(DialEntry(nullptr), nullptr);
    // Wine's InternetDialA answers 0 to every name: none is refused before it.
    Win32Internet internet;
    for (const char* entry : {"", "-opt", "a/b"}) {
        std::uint32_t connection = 77;
        EXPECT_EQ(internet.InternetDial(0, entry, kInternetDialUnattended, connection, 0), kErrorSuccess) << entry;
    }
    std::uint32_t connection = 0;
    EXPECT_EQ(internet.InternetDial(0, nullptr, kInternetDialUnattended, connection, 0), kErrorSuccess);
}

TEST(Internet, AUsableNameReachesTheSystemsDialWithAPointerSizedCell) {
    // Wine's InternetDialA is a stub that answers 0 and dials nothing: what a dial does is
    // tested on the sim. Here: the call goes through (the cell the system writes is a
    // DWORD_PTR, checked at compile time in the layer), and the caller's cell is left sane.
    Win32Internet internet;
    struct {
        std::uint32_t connection = 5;
        std::uint32_t neighbour = 0xA5A5A5A5;
    } cells;
    EXPECT_EQ(internet.InternetDial(0, "T-Online", kInternetDialUnattended, cells.connection, 0), kErrorSuccess);
    EXPECT_EQ(cells.connection, 0u);
    EXPECT_EQ(cells.neighbour, 0xA5A5A5A5u);
}

TEST(Internet, ServerNamesAreHostNamesOnly) {
    for (const char* bad : {"", "-x", ".a", "host/path", "a b", "user@host", "h:21"}) EXPECT_FALSE(IsPlainHostName(bad)) << bad;
    for (const char* good : {"ftp.example.org", "10.77.0.1", "a-b"}) EXPECT_TRUE(IsPlainHostName(good)) << good;
    Win32Internet internet;
    const Handle session = internet.InternetOpenA("Tessarin", kInternetOpenTypeDirect, "", "", 0);
    EXPECT_EQ(internet.InternetConnectA(session, "host/../x", 21, "u", "p", kInternetServiceFtp, 0, 0), 0u);
    internet.InternetCloseHandle(session);
}

// A server that accepts and never greets: the FTP login waits, and the window's messages are
// handled meanwhile. Once the message was handled (or after 10 s, when it was not), the server
// hangs up and the login fails.
TEST(Internet, TheWindowStaysAliveWhileTheLoginWaits) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    SOCKET server = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = ::inet_addr("127.0.0.1");
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    int length = sizeof local;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&local), &length);
    ASSERT_EQ(::listen(server, 4), 0);
    std::atomic<bool> handled {false};
    std::thread peer([&] {
        SOCKET accepted = ::accept(server, nullptr, nullptr);
        for (int i = 0; i < 200 && !handled; ++i) Sleep(50);
        ::closesocket(accepted);
    });

    Win32Toolkit toolkit;
    const WindowHandle window = toolkit.AllocateHWnd([&](Message&) { handled = true; });
    toolkit.PostMessage(window, kWmUser + 1, 0, 0);
    Win32Internet internet;
    const Handle session = internet.InternetOpenA("Tessarin", kInternetOpenTypeDirect, "", "", 0);
    const Handle connection = internet.InternetConnectA(session, "127.0.0.1", ntohs(local.sin_port), "u", "p",
                                                        kInternetServiceFtp, 0, 0);
    const bool handledDuringLogin = handled;
    EXPECT_TRUE(handledDuringLogin);
    EXPECT_EQ(connection, 0u);
    peer.join();
    internet.InternetCloseHandle(session);
    ::closesocket(server);
    toolkit.DeallocateHWnd(window);
    WSACleanup();
}

// A server that logs in and then goes silent at one step (the greeting, or the answer to STOR);
// once it is silent it tells the test, whose hidden window then asks the toolkit to close.
struct SilentFtpServer {
    enum class Silent { AtGreeting, AtStore };

    explicit SilentFtpServer(Silent where) : where(where) {
        listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = ::inet_addr("127.0.0.1");
        ::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local);
        int length = sizeof local;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
        ::listen(listener, 4);
    }

    void Serve(const std::function<void()>& silent) {
        SOCKET client = ::accept(listener, nullptr, nullptr);
        auto say = [&](const char* line) { ::send(client, line, static_cast<int>(std::strlen(line)), 0); };
        auto fallSilent = [&] {
            silent();
            for (int i = 0; i < 400 && !finished; ++i) Sleep(50);  // 20 s at most
        };
        if (where == Silent::AtGreeting) {
            fallSilent();
        } else {
            say("220 ready\r\n");
            std::string pending;
            char buffer[512];
            for (int n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
                pending.append(buffer, n);
                for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos; pending.erase(0, end + 2)) {
                    const std::string command = pending.substr(0, 4);
                    if (command == "USER") say("331 password\r\n");
                    else if (command == "PASS") say("230 in\r\n");
                    else if (command == "STOR" || command == "APPE") fallSilent();
                    else say("200 ok\r\n");
                }
                if (finished) break;
            }
        }
        ::closesocket(client);
    }

    Silent where;
    SOCKET listener = INVALID_SOCKET;
    std::uint16_t port = 0;
    std::atomic<bool> finished{false};
};

// The toolkit's close, asked for by a message its hidden window gets.
struct ClosingToolkit : Win32Toolkit {
    bool CloseRequested() const override { return closing || Win32Toolkit::CloseRequested(); }
    bool closing = false;
};

TEST(Internet, ACloseDuringAStalledLoginOrUploadEndsItAtOnceFromTheWindowsThread) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    for (const auto where : {SilentFtpServer::Silent::AtGreeting, SilentFtpServer::Silent::AtStore}) {
        const bool atGreeting = where == SilentFtpServer::Silent::AtGreeting;
        SilentFtpServer server(where);
        ClosingToolkit toolkit;
        const WindowHandle window = toolkit.AllocateHWnd([&](Message&) { toolkit.closing = true; });
        std::atomic<std::int64_t> silentSince{0};
        std::thread peer([&] {
            server.Serve([&] {
                silentSince = std::chrono::steady_clock::now().time_since_epoch().count();
                toolkit.PostMessage(window, kWmUser + 2, 0, 0);
            });
        });
        Win32Internet internet(toolkit);
        const Handle session = internet.InternetOpenA("Tessarin", kInternetOpenTypeDirect, "", "", 0);
        const Handle connection =
            internet.InternetConnectA(session, "127.0.0.1", server.port, "u", "p", kInternetServiceFtp, 0, 0);
        bool stored = false;
        if (!atGreeting) {
            ASSERT_NE(connection, 0u) << "the login went through";
            stored = internet.FtpPutBytes(connection, "the report\r\n", "SERVER.TXT", kFtpTransferTypeBinary, 0);
        }
        const auto returned = std::chrono::steady_clock::now().time_since_epoch().count();
        server.finished = true;
        peer.join();
        ASSERT_NE(silentSince.load(), 0) << atGreeting;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::duration(returned - silentSince)).count();
        EXPECT_TRUE(toolkit.closing) << atGreeting;
        EXPECT_LT(seconds, 5.0) << atGreeting;  // not WinINet's 10 s time-outs
        if (atGreeting) EXPECT_EQ(connection, 0u);
        EXPECT_FALSE(stored);
        // Closed at the close already: not closed again.
        EXPECT_FALSE(internet.InternetCloseHandle(connection));
        EXPECT_FALSE(internet.InternetCloseHandle(session));
        ::closesocket(server.listener);
        toolkit.DeallocateHWnd(window);
    }
    WSACleanup();
}

// ---- interface counters --------------------------------------------------------------------

// The loopback interface's index, from the system's own table.
std::uint32_t LoopbackIndex() {
    PMIB_IF_TABLE2 table = nullptr;
    if (::GetIfTable2(&table) != NO_ERROR) return 0;
    std::uint32_t index = 0;
    for (ULONG i = 0; i < table->NumEntries && index == 0; ++i) {
        if (table->Table[i].Type == IF_TYPE_SOFTWARE_LOOPBACK) index = table->Table[i].InterfaceIndex;
    }
    ::FreeMibTable(table);
    return index;
}

// More bytes through loopback than a 32-bit counter holds: GetIfEntry2's counters come whole.
TEST(IpHelper, CountersPastFourGibibytesComeWhole) {
    constexpr std::uint64_t kBytes = (std::uint64_t{17} << 30) / 4;  // 4.25 GiB
    WSADATA data;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    Win32IpHelper helper;
    tessarin::MIB_IF_ROW2 before;
    before.InterfaceIndex = LoopbackIndex();
    ASSERT_NE(before.InterfaceIndex, 0u);
    ASSERT_EQ(helper.GetIfEntry2(before), kErrorSuccess);

    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = ::inet_addr("127.0.0.1");
    int length = sizeof at;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
    const SOCKET sender = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(::connect(sender, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    const SOCKET receiver = ::accept(listener, nullptr, nullptr);
    ASSERT_NE(receiver, INVALID_SOCKET);
    std::thread sink([receiver] {
        std::vector<char> buffer(1 << 20);
        while (::recv(receiver, buffer.data(), static_cast<int>(buffer.size()), 0) > 0) {
        }
    });
    const std::vector<char> chunk(1 << 20, 'x');
    std::uint64_t written = 0;
    while (written < kBytes) {
        const int n = ::send(sender, chunk.data(), static_cast<int>(chunk.size()), 0);
        if (n <= 0) break;
        written += static_cast<std::uint64_t>(n);
    }
    ::closesocket(sender);
    sink.join();
    ::closesocket(receiver);
    ::closesocket(listener);
    ASSERT_GE(written, kBytes);

    tessarin::MIB_IF_ROW2 after;
    after.InterfaceIndex = before.InterfaceIndex;
    ASSERT_EQ(helper.GetIfEntry2(after), kErrorSuccess);
    for (const std::uint64_t grown : {after.OutOctets - before.OutOctets, after.InOctets - before.InOctets}) {
        EXPECT_GE(grown, written);
        EXPECT_LE(grown, written + written / 50);
    }

    tessarin::MIB_IF_ROW2 missing;
    missing.InterfaceIndex = 999999;
    EXPECT_EQ(helper.GetIfEntry2(missing), kErrorNotFound);
    ::WSACleanup();
}

// ---- ICMP.DLL ----------------------------------------------------------------------------------

TEST(IcmpLibrary, TheReplyBufferHoldsTheSystemsRecordTheDataAndEightBytes) {
    // On Win64 the system's record is 40 bytes (a data pointer and the options), more than
    // the room the core reserves for it beside the data.
    EXPECT_EQ(sizeof(::ICMP_ECHO_REPLY), 40u);
    EXPECT_EQ(EchoReplyBufferSize(64), 40u + 64u + 8u);
}

TEST(IcmpLibrary, EchoToLoopbackThroughTheLoadedLibrary) {
    Win32IcmpLibrary library;
    const Module module = library.LoadLibraryA("ICMP.DLL");
    ASSERT_NE(module, 0u);
    for (const char* entry : {"IcmpCreateFile", "IcmpCloseHandle", "IcmpSendEcho"}) {
        EXPECT_TRUE(library.GetProcAddress(module, entry)) << entry;
    }
    EXPECT_FALSE(library.GetProcAddress(module, "NoSuchEntry"));
    const Handle handle = library.IcmpCreateFile();
    ASSERT_NE(handle, kInvalidHandleValue);
    const std::vector<std::uint8_t> data(64, 0xA7);
    // The room the core gives: its own record, the data and a little more.
    std::vector<std::uint8_t> reply(64 + 44, 0);
    IP_OPTION_INFORMATION options;
    options.Ttl = 255;
    const std::uint32_t replies = library.IcmpSendEcho(handle, ::inet_addr("127.0.0.1"), data.data(), 64, &options,
                                                       reply.data(), static_cast<std::uint32_t>(reply.size()), 2000);
    if (replies == 0) {
        library.IcmpCloseHandle(handle);
        library.FreeLibrary(module);
        GTEST_SKIP() << "Wine could open no ICMP socket for this user (root or ping_group_range needed)";
    }
    ICMP_ECHO_REPLY record;
    std::memcpy(&record, reply.data(), sizeof record);
    EXPECT_EQ(record.Status, kIpSuccess);
    EXPECT_EQ(record.Address, ::inet_addr("127.0.0.1"));
    EXPECT_EQ(record.DataSize, 64);
    EXPECT_EQ(reply[sizeof record], 0xA7);
    EXPECT_TRUE(library.IcmpCloseHandle(handle));
    EXPECT_TRUE(library.FreeLibrary(module));
}

// ---- WinSock ----------------------------------------------------------------------------------

class WinsockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(sockets.WSAStartup(0x0101), 0); }
    void TearDown() override { sockets.WSACleanup(); }
    Win32Sockets sockets;
};

TEST_F(WinsockTest, OptionFourAtTheIpLevelIsTheTimeToLive) {
    const Socket s = sockets.socket(kAfInet, 2 /* SOCK_DGRAM */, 17);
    ASSERT_NE(s, kInvalidSocket);
    const int ttl = 7;
    ASSERT_EQ(sockets.setsockopt(s, kIpProtoIp, kIpOptionTtl, &ttl, sizeof ttl), 0);
    int read = 0;
    int length = sizeof read;
    ASSERT_EQ(::getsockopt(static_cast<SOCKET>(s), IPPROTO_IP, IP_TTL, reinterpret_cast<char*>(&read), &length), 0);
    EXPECT_EQ(read, 7);
    sockets.closesocket(s);
}

TEST_F(WinsockTest, AddressesAndNames) {
    EXPECT_EQ(sockets.inet_addr("10.77.0.1"), 0x01004D0Au);
    EXPECT_EQ(sockets.inet_addr("no address"), 0xFFFFFFFFu);
    const auto local = sockets.gethostbyname("localhost");
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->h_length, 4);
    EXPECT_EQ(local->h_addr_list.front() & 0xFF, 127u);
}

// A datagram socket on loopback whose readability is posted to a hidden window of the
// toolkit: one notice per datagram, the next after the read.
TEST_F(WinsockTest, ReadabilityIsPostedToTheHiddenWindow) {
    Win32Toolkit toolkit;
    std::vector<Message> seen;
    const WindowHandle window = toolkit.AllocateHWnd([&](Message& m) { seen.push_back(m); });
    ASSERT_NE(window, 0u);
    const Socket s = sockets.socket(kAfInet, 2, 17);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = ::inet_addr("127.0.0.1");
    ASSERT_EQ(::bind(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    int length = sizeof local;
    ::getsockname(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&local), &length);
    ASSERT_EQ(sockets.WSAAsyncSelect(s, window, kWmUser + 258, kFdRead), 0);
    SockAddrIn to;
    to.sin_port = local.sin_port;
    to.sin_addr = local.sin_addr.s_addr;
    const std::uint8_t bytes[3] = {1, 2, 3};
    ASSERT_EQ(sockets.sendto(s, bytes, 3, 0, to), 3);
    ASSERT_EQ(sockets.sendto(s, bytes, 3, 0, to), 3);
    for (int i = 0; i < 100 && seen.empty(); ++i) {
        toolkit.ProcessMessages();
        Sleep(10);
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg, kWmUser + 258);
    EXPECT_EQ(seen[0].wParam, static_cast<std::uintptr_t>(s));
    EXPECT_EQ(seen[0].lParam & 0xFFFF, kFdRead);
    std::uint8_t buffer[16];
    SockAddrIn from;
    EXPECT_EQ(sockets.recvfrom(s, buffer, sizeof buffer, 0, from), 3);
    for (int i = 0; i < 100 && seen.size() < 2; ++i) {
        toolkit.ProcessMessages();
        Sleep(10);
    }
    EXPECT_EQ(seen.size(), 2u) << "the second datagram gets its notice after the first read";
    sockets.closesocket(s);
    toolkit.DeallocateHWnd(window);
}

// ---- kernel and files --------------------------------------------------------------------------

TEST(Kernel, ASecondMutexOfTheNameAnswersAlreadyExists) {
    Win32Kernel kernel;
    const std::string name = "tessarin-test-" + std::to_string(GetCurrentProcessId());
    const Handle first = kernel.CreateMutexA(true, name);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(kernel.GetLastError(), kErrorSuccess);
    const Handle second = kernel.CreateMutexA(true, name);
    EXPECT_EQ(kernel.GetLastError(), kErrorAlreadyExists);
    kernel.CloseHandle(second);
    kernel.CloseHandle(first);
    EXPECT_NE(kernel.ExecutablePath().find("win32_layer_tests.exe"), std::string::npos);
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp) + "tessarin-files-" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder.c_str(), nullptr);
    }
    void TearDown() override {
        DeleteFileA((folder + "file.cfg").c_str());
        RemoveDirectoryA(folder.c_str());
    }
    Win32Files files;
    std::string folder;
};

TEST_F(FilesTest, ReplaceWritesWholeAndLeavesNoTemporaryFile) {
    std::string reason;
    const std::string path = folder + "file.cfg";
    EXPECT_FALSE(files.FileExists(path));
    // What an earlier save of a process with the same id left at the temporary name.
    ASSERT_TRUE(files.WriteWholeFile(path + ".new-" + std::to_string(GetCurrentProcessId()), "stale", reason));
    ASSERT_TRUE(files.ReplacePrivateFile(path, "first\r\n", reason)) << reason;
    ASSERT_TRUE(files.ReplacePrivateFile(path, std::string("second\r\n\0x", 10), reason)) << reason;
    std::string bytes;
    ASSERT_TRUE(files.ReadWholeFile(path, bytes, reason)) << reason;
    EXPECT_EQ(bytes, std::string("second\r\n\0x", 10));
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    int entries = 0;
    do {
        if (found.cFileName[0] != '.') ++entries;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    EXPECT_EQ(entries, 1);
}

TEST_F(FilesTest, APlainWriteReplacesTheWholeText) {
    std::string reason, bytes;
    const std::string path = folder + "file.cfg";
    ASSERT_TRUE(files.WriteWholeFile(path, "a longer first text\r\n", reason)) << reason;
    ASSERT_TRUE(files.WriteWholeFile(path, "short\r\n", reason)) << reason;
    ASSERT_TRUE(files.ReadWholeFile(path, bytes, reason)) << reason;
    EXPECT_EQ(bytes, "short\r\n");
}

TEST_F(FilesTest, ErrorsCarryTheSystemsReason) {
    std::string bytes, reason;
    EXPECT_FALSE(files.ReadWholeFile(folder + "missing.cfg", bytes, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(files.WriteWholeFile(folder + "no\\such\\folder\\x", "x", reason));
}

TEST_F(FilesTest, WritableFoldersAndTheUsersOwnFolder) {
    EXPECT_TRUE(files.IsWritableFolder(folder));
    EXPECT_FALSE(files.IsWritableFolder(folder + "missing\\"));
    const std::string own = files.UserConfigFolder();
    ASSERT_GE(own.size(), 10u);
    EXPECT_EQ(own.substr(own.size() - 10), "\\Tessarin\\");
    EXPECT_NE(GetFileAttributesA(own.c_str()), INVALID_FILE_ATTRIBUTES);
}

// ---- toolkit -----------------------------------------------------------------------------------

TEST(Toolkit, PostedMessagesReachTheirWindowAndDieWithIt) {
    Win32Toolkit toolkit;
    std::vector<std::uint32_t> first, second;
    const WindowHandle a = toolkit.AllocateHWnd([&](Message& m) { first.push_back(m.msg); });
    const WindowHandle b = toolkit.AllocateHWnd([&](Message& m) { second.push_back(m.msg); });
    EXPECT_TRUE(toolkit.PostMessage(a, kWmUser + 1, 0, 0));
    EXPECT_TRUE(toolkit.PostMessage(b, kWmUser + 2, 0, 0));
    toolkit.DeallocateHWnd(b);
    EXPECT_FALSE(toolkit.PostMessage(b, kWmUser + 3, 0, 0));
    toolkit.ProcessMessages();
    EXPECT_EQ(first, std::vector<std::uint32_t>{kWmUser + 1});
    EXPECT_TRUE(second.empty());
    toolkit.DeallocateHWnd(a);
}

TEST(Toolkit, MessagesAreHandledWhileABlockingCallWaits) {
    Win32Toolkit toolkit;
    int handled = 0;
    const WindowHandle window = toolkit.AllocateHWnd([&](Message&) { ++handled; });
    toolkit.PostMessage(window, kWmUser + 1, 0, 0);
    int handledDuringCall = -1;
    RunWhilePumping([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        handledDuringCall = handled;
    });
    EXPECT_EQ(handledDuringCall, 1);
    EXPECT_THROW(RunWhilePumping([] { throw std::runtime_error("x"); }), std::runtime_error);
    toolkit.DeallocateHWnd(window);
}

TEST(Toolkit, AWaitHandlesWhatComesMeanwhileAndLastsItsPause) {
    Win32Toolkit toolkit;
    int handled = 0;
    const WindowHandle window = toolkit.AllocateHWnd([&](Message&) { ++handled; });
    std::thread poster([window] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::PostMessageA(reinterpret_cast<HWND>(window), kWmUser + 1, 0, 0);
    });
    const auto start = std::chrono::steady_clock::now();
    toolkit.WaitForMessages(200);
    const auto waited = std::chrono::steady_clock::now() - start;
    poster.join();
    EXPECT_EQ(handled, 1);
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    toolkit.DeallocateHWnd(window);
}

TEST(Toolkit, DatesAndTimesInTheUsersFormat) {
    Win32Toolkit toolkit;
    const std::string date = toolkit.DateToStr(DateValue{1899, 12, 30});
    EXPECT_NE(date.find("1899"), std::string::npos) << date;
    EXPECT_NE(date.find("30"), std::string::npos) << date;
    const std::string time = toolkit.TimeToStr(TimeValue{13, 5, 9, 0});
    EXPECT_NE(time.find("05"), std::string::npos) << time;
    EXPECT_NE(time.find("09"), std::string::npos) << time;
    EXPECT_EQ(toolkit.Title(), "win32_layer_tests");
}

// ---- the native window -------------------------------------------------------------------------

class RecordingHandlers : public MainWindowHandlers {
public:
    void FormCreate(MainView& v) override { view = &v; }
    void FormShow() override {}
    void FormClose() override {
        ++closes;
        if (refuseClose) throw std::runtime_error("refused");
    }
    void OnTimer() override { ++ticks; }
    void OnPingButton() override { ++pings; }
    void OnHistoryMenu() override { ++histories; }
    void SessionEnding(SessionEndCause) override { ++sessionEnds; }
    MainView* view = nullptr;
    bool refuseClose = false;
    int closes = 0, ticks = 0, pings = 0, sessionEnds = 0, histories = 0;
};

RECT ChildPlace(HWND main, int id) {
    RECT r {};
    HWND child = GetDlgItem(main, id);
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void ExpectPlace(HWND main, int id, int x, int y, int w, int h) {
    const RECT r = ChildPlace(main, id);
    EXPECT_EQ(r.left, x) << id;
    EXPECT_EQ(r.top, y) << id;
    EXPECT_EQ(r.right - r.left, w) << id;
    EXPECT_EQ(r.bottom - r.top, h) << id;
}

TEST(MainWindow, TheControlsSitWhereTheWindowsTablesPutThem) {
    Win32Toolkit toolkit;
    RecordingHandlers handlers;
    toolkit.CreateMainWindow(handlers, MainWindowFixedTexts());
    ASSERT_NE(handlers.view, nullptr);
    HWND main = static_cast<HWND>(toolkit.Window()->NativeHandle());
    RECT client {};
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, 170);
    EXPECT_EQ(client.bottom, 184);
    const LONG_PTR ex = GetWindowLongPtrA(main, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_EQ(GetWindow(main, GW_OWNER), reinterpret_cast<HWND>(toolkit.ApplicationHandle()));
    char caption[64];
    GetWindowTextA(main, caption, sizeof caption);
    EXPECT_STREQ(caption, "Internetsecurity and Tessarin V2.0");

    ExpectPlace(main, kIdGaugeIn, 5, 121, 107, 9);
    ExpectPlace(main, kIdGaugeOut, 5, 135, 107, 9);
    ExpectPlace(main, kIdPingButton, 3, 151, 163, 15);
    ExpectPlace(main, kIdStatusBar, 0, 165, 170, 19);
    EXPECT_EQ(ChildPlace(main, kIdInternetAddress).left, 14);
    EXPECT_EQ(ChildPlace(main, kIdBytesIn).right, 161);
    EXPECT_EQ(ChildPlace(main, kIdRateOut).right, 165);

    // Right-justified labels grow to the left; the others keep their left edge.
    handlers.view->SetCaption(Caption::BytesIn, "123.456.789 Bytes");
    EXPECT_EQ(ChildPlace(main, kIdBytesIn).right, 161);
    EXPECT_LT(ChildPlace(main, kIdBytesIn).left, 126);
    handlers.view->SetCaption(Caption::InternetAddress, "IP :  10.77.0.2");
    EXPECT_EQ(ChildPlace(main, kIdInternetAddress).left, 14);
    char text[64];
    GetDlgItemTextA(main, kIdInternetAddress, text, sizeof text);
    EXPECT_STREQ(text, "IP :  10.77.0.2");

    // Gauges: progress within 0 .. maximum; a maximum of 0 is an empty bar.
    HWND in = GetDlgItem(main, kIdGaugeIn);
    handlers.view->SetGaugeMaxValue(Gauge::In, 64000);
    handlers.view->SetGaugeProgress(Gauge::In, 70000);
    EXPECT_EQ(SendMessageA(in, PBM_GETPOS, 0, 0), 64000);
    handlers.view->SetGaugeProgress(Gauge::In, -5);
    EXPECT_EQ(SendMessageA(in, PBM_GETPOS, 0, 0), 0);
    handlers.view->SetGaugeMaxValue(Gauge::In, 0);
    handlers.view->SetGaugeProgress(Gauge::In, 10);
    EXPECT_EQ(SendMessageA(in, PBM_GETPOS, 0, 0), 0);
    handlers.view->SetGaugeMaxValue(Gauge::In, 0xFFFFFFFFu);
    handlers.view->SetGaugeProgress(Gauge::In, 0xFFFFFFFFll);
    EXPECT_EQ(SendMessageA(in, PBM_GETPOS, 0, 0), SendMessageA(in, PBM_GETRANGE, FALSE, 0));

    // At the top-right corner of the work area.
    handlers.view->MoveTo(handlers.view->PrimaryScreenWidth() - handlers.view->OuterWidth(), 0);
    RECT outer {}, area {};
    GetWindowRect(main, &outer);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_EQ(outer.right, area.right);
    EXPECT_EQ(outer.top, area.top);

    // The button and the timer reach their handlers.
    SendMessageA(GetDlgItem(main, kIdPingButton), BM_CLICK, 0, 0);
    EXPECT_EQ(handlers.pings, 1);
    handlers.view->SetTimerInterval(50);
    handlers.view->SetTimerEnabled(true);
    for (int i = 0; i < 100 && handlers.ticks < 2; ++i) {
        toolkit.ProcessMessages();
        Sleep(10);
    }
    EXPECT_GE(handlers.ticks, 2);
    handlers.view->SetTimerInterval(0);
    const int ticks = handlers.ticks;
    for (int i = 0; i < 20; ++i) {
        toolkit.ProcessMessages();
        Sleep(10);
    }
    EXPECT_EQ(handlers.ticks, ticks) << "an interval of 0 never fires";

    // The status bar is one simple panel.
    handlers.view->SetStatusText("0: ping 10.77.0.1 in 1ms");
    char status[64] = {};
    SendMessageA(GetDlgItem(main, kIdStatusBar), SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(status));
    EXPECT_STREQ(status, "0: ping 10.77.0.1 in 1ms");
    toolkit.DestroyMainWindow();
}

TEST(MainWindow, TheMenuHoldsTheHistoryItemAndTheStatusBarHasTheCoresHoverText) {
    Win32Toolkit toolkit;
    RecordingHandlers handlers;
    toolkit.CreateMainWindow(handlers, MainWindowFixedTexts());
    HWND main = static_cast<HWND>(toolkit.Window()->NativeHandle());
    HMENU menu = static_cast<HMENU>(toolkit.Window()->MenuHandle());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 1);
    char item[32] = {};
    GetMenuStringA(menu, kIdHistoryItem, item, sizeof item, MF_BYCOMMAND);
    EXPECT_STREQ(item, "History...");
    // The item's command, as the menu posts it once it has gone.
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(kIdHistoryItem, 0), 0);
    toolkit.ProcessMessages();
    EXPECT_EQ(handlers.histories, 1);

    HWND tip = static_cast<HWND>(toolkit.Window()->HintControl());
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    handlers.view->SetStatusHint("Last hour: no pings; no outage. No upload yet");
    char text[128] = {};
    TOOLINFOA tool {};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = main;
    tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(main, kIdStatusBar));
    tool.lpszText = text;
    SendMessageA(tip, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(text, "Last hour: no pings; no outage. No upload yet");
    // The status line keeps its own text.
    char status[64] = {};
    SendMessageA(GetDlgItem(main, kIdStatusBar), SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(status));
    EXPECT_STREQ(status, "");
    toolkit.DestroyMainWindow();
}

// What the window has left to repaint of itself (its children apart), or an empty rectangle.
RECT PendingRepaint(HWND window) {
    RECT r {};
    if (!GetUpdateRect(window, &r, FALSE)) SetRectEmpty(&r);
    return r;
}

bool NothingToRepaint(HWND window) {
    return GetUpdateRect(window, nullptr, FALSE) == FALSE;
}

TEST(MainWindow, ACaptionRepaintsOnlyWhatItsTextChanged) {
    Win32Toolkit toolkit;
    RecordingHandlers handlers;
    toolkit.CreateMainWindow(handlers, MainWindowFixedTexts());
    toolkit.Window()->ShowPlaced();
    HWND main = static_cast<HWND>(toolkit.Window()->NativeHandle());
    HWND bytesIn = GetDlgItem(main, kIdBytesIn);
    UpdateWindow(main);
    ASSERT_TRUE(NothingToRepaint(main));

    // The same text again: nothing to repaint anywhere.
    handlers.view->SetCaption(Caption::BytesIn, "0 Bytes");
    EXPECT_TRUE(NothingToRepaint(main));
    EXPECT_TRUE(NothingToRepaint(bytesIn));

    // A longer text covers what the old one did: the window itself has nothing to repaint.
    handlers.view->SetCaption(Caption::BytesIn, "123.456.789 Bytes");
    EXPECT_TRUE(NothingToRepaint(main));
    UpdateWindow(main);
    const RECT wide = ChildPlace(main, kIdBytesIn);

    // A shorter one: the window repaints the strip the old text covered, and only that.
    handlers.view->SetCaption(Caption::BytesIn, "7 Bytes");
    const RECT narrow = ChildPlace(main, kIdBytesIn);
    ASSERT_LT(wide.left, narrow.left);
    const RECT strip {wide.left, wide.top, narrow.left, wide.bottom};
    const RECT pending = PendingRepaint(main);
    EXPECT_TRUE(EqualRect(&pending, &strip)) << pending.left << "," << pending.top << " " << pending.right << ","
                                             << pending.bottom;
    UpdateWindow(main);
    HDC dc = GetDC(main);
    EXPECT_EQ(GetPixel(dc, strip.left + 1, strip.top + 6), GetSysColor(COLOR_BTNFACE)) << "the old text is gone";
    ReleaseDC(main, dc);
    char text[64];
    GetDlgItemTextA(main, kIdBytesIn, text, sizeof text);
    EXPECT_STREQ(text, "7 Bytes");
    toolkit.DestroyMainWindow();
}

TEST(MainWindow, ACloseThatThrowsKeepsTheWindowAndTheSessionEndSavesOnce) {
    Win32Toolkit toolkit;
    RecordingHandlers handlers;
    handlers.refuseClose = true;
    toolkit.CreateMainWindow(handlers, MainWindowFixedTexts());
    HWND main = static_cast<HWND>(toolkit.Window()->NativeHandle());
    // The error box the refusal shows is answered from here, as a user would.
    std::thread answer([] {
        for (int i = 0; i < 100; ++i) {
            HWND box = FindWindowA("#32770", "win32_layer_tests");
            if (box != nullptr) {
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(50);
        }
    });
    SendMessageA(main, WM_CLOSE, 0, 0);
    answer.join();
    EXPECT_EQ(handlers.closes, 1);
    EXPECT_FALSE(toolkit.Window()->Closed());
    EXPECT_TRUE(IsWindowVisible(main));

    EXPECT_TRUE(SendMessageA(main, WM_QUERYENDSESSION, 0, 0));
    SendMessageA(main, WM_ENDSESSION, TRUE, 0);
    SendMessageA(reinterpret_cast<HWND>(toolkit.ApplicationHandle()), WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(handlers.sessionEnds, 1);
    EXPECT_TRUE(toolkit.Window()->Closed());
    SendMessageA(GetDlgItem(main, kIdPingButton), BM_CLICK, 0, 0);
    EXPECT_EQ(handlers.pings, 0) << "no handler runs after the session's end";
    toolkit.Run();  // returns at once: the loop was ended
    toolkit.DestroyMainWindow();
}

}  // namespace
}  // namespace tessarin::win32
