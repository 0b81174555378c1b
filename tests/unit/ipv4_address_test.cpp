// Dotted IPv4 addresses: the octets in memory order, the four groups read with the toolkit's
// integer conversion, and the round trip.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/errors.h"
#include "convert_error.h"
#include "base/ipv4_address.h"

namespace tessarin {
namespace {

// Octets in dotted order; the first one ends up in the lowest byte.
constexpr IPv4Address Octets(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return a | b << 8 | c << 16 | d << 24;
}

TEST(AddrToStr, WritesTheOctetsInMemoryOrder) {
    const struct {
        IPv4Address address;
        const char* text;
    } rows[] = {
        {0x00000000u, "0.0.0.0"},
        {0xFFFFFFFFu, "255.255.255.255"},
        {0x0100A8C0u, "192.168.0.1"},
        {0x04030201u, "1.2.3.4"},
        {0xFF00000Au, "10.0.0.255"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AddrToStr(row.address), row.text) << std::hex << row.address;
    }
}

TEST(StrToAddr, ReadsFourGroupsKeepingTheLowEightBits) {
    const struct {
        const char* text;
        IPv4Address address;
    } rows[] = {
        {"10.0.0.255", 0xFF00000Au},
        {"192.168.0.1", Octets(192, 168, 0, 1)},
        {"1.2.3.4.5", Octets(1, 2, 3, 4)},      // text after the fourth group is ignored
        {"1.2.3.4.x", Octets(1, 2, 3, 4)},
        {"300.1.1.1", Octets(44, 1, 1, 1)},
        {"-1.0.0.1", Octets(255, 0, 0, 1)},
        {" 1.2.3.4", Octets(1, 2, 3, 4)},       // the integer conversion skips leading blanks
        {"1. 2.+3.4", Octets(1, 2, 3, 4)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(StrToAddr(row.text), row.address);
    }
}

TEST(StrToAddr, NamesTheGroupThatIsNotAnInteger) {
    const struct {
        const char* text;
        const char* message;
    } rows[] = {
        {"1.2.x.4", "'x' is not a valid integer value"},
        {"1..3.4", "'' is not a valid integer value"},
        {"1.2.3", "'' is not a valid integer value"},   // the missing group counts as empty
        {"1.2.3.", "'' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
        {"1.2.3.4 ", "'4 ' is not a valid integer value"},
        {"1.2.3.2147483648", "'2147483648' is not a valid integer value"},
        {"dns.google", "'dns' is not a valid integer value"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ConvertErrorOf([&] { StrToAddr(row.text); }), row.message);
    }
}

TEST(StrToAddr, ReadsBackWhatAddrToStrWrote) {
    for (const IPv4Address address : {0u, 0xFFFFFFFFu, 0x0100A8C0u, 0x80FF007Fu}) {
        EXPECT_EQ(StrToAddr(AddrToStr(address)), address) << std::hex << address;
    }
}

}  // namespace
}  // namespace tessarin
