// The Windows IP helper under Wine: the forward table's and the adapter list's buffer protocols
// against a scripted system call, and the interface counters through loopback.
//
// Under Wine, DeleteIpForwardEntry and CreateIpForwardEntry are stubs that answer 0 and change
// nothing: the host route taken out for the upload and put back is tested on the sim in the
// unit tier (tests/unit/publication_test.cpp), not here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_ip_helper.h"
#include "platform/win_types.h"
#include "windows_headers.h"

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

}  // namespace
}  // namespace tessarin::win32
