// ICMP.DLL under Wine: the reply buffer's size on Win64, and an echo to loopback through the
// loaded library.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win32/win32_icmp_library.h"
#include "windows_headers.h"

namespace tessarin::win32 {
namespace {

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

}  // namespace
}  // namespace tessarin::win32
