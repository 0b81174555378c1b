// The order of a forward table asked for sorted, whatever order its rows come in.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/ipv4_address.h"
#include "platform/ip_helper.h"

namespace tessarin {
namespace {

TEST(ForwardRowsTest, SortedByDestinationProtocolAndNextHopAsNumbers) {
    auto row = [](const char* dest, std::uint32_t proto, const char* hop) {
        MIB_IPFORWARDROW r;
        r.dwForwardDest = StrToAddr(dest);
        r.dwForwardProto = proto;
        r.dwForwardNextHop = StrToAddr(hop);
        return r;
    };
    // 10.0.0.0 sorts after 9.255.0.0 as a number, though its lowest byte is larger.
    std::vector<MIB_IPFORWARDROW> rows = {row("10.0.0.0", 2, "1.1.1.1"), row("9.255.0.0", 2, "1.1.1.1"),
                                          row("0.0.0.0", 4, "1.0.0.9"), row("0.0.0.0", 3, "2.0.0.0"),
                                          row("0.0.0.0", 3, "1.0.0.200")};
    SortForwardRows(rows);
    std::vector<std::string> order;
    for (const auto& r : rows) order.push_back(AddrToStr(r.dwForwardDest) + "/" + AddrToStr(r.dwForwardNextHop));
    EXPECT_EQ(order, (std::vector<std::string>{"0.0.0.0/1.0.0.200", "0.0.0.0/2.0.0.0",
                                               "0.0.0.0/1.0.0.9", "9.255.0.0/1.1.1.1",
                                               "10.0.0.0/1.1.1.1"}));
}

// The order the system's own stable sort gives, for comparison.
void StableSortByKeys(std::vector<MIB_IPFORWARDROW>& rows) {
    auto host = [](std::uint32_t a) {
        return (a & 0xFFu) << 24 | (a & 0xFF00u) << 8 | (a & 0xFF0000u) >> 8 | a >> 24;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        return std::make_tuple(host(a.dwForwardDest), a.dwForwardProto, a.dwForwardPolicy, host(a.dwForwardNextHop)) <
               std::make_tuple(host(b.dwForwardDest), b.dwForwardProto, b.dwForwardPolicy, host(b.dwForwardNextHop));
    });
}

TEST(ForwardRowsTest, TablesInDestinationOrderOrNotSortLikeAStableSortOfTheWhole) {
    // Few distinct values, so that rows tie on some keys and not on others; the index marks
    // each row, so that the order of ties shows.
    std::mt19937 random(20240611);
    for (int round = 0; round < 400; ++round) {
        std::vector<MIB_IPFORWARDROW> rows(random() % 40);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].dwForwardDest = static_cast<std::uint32_t>(random() % 4) << 24 | (random() % 3);
            rows[i].dwForwardProto = random() % 3;
            rows[i].dwForwardNextHop = static_cast<std::uint32_t>(random() % 3) << 8 | (random() % 2);
            rows[i].dwForwardIfIndex = static_cast<std::uint32_t>(i);
        }
        // Half the tables in destination order already, as Linux dumps them.
        if (round % 2 == 0) {
            auto host = [](std::uint32_t a) { return (a & 0xFFu) << 24 | (a & 0xFF00u) << 8 | (a & 0xFF0000u) >> 8 | a >> 24; };
            std::stable_sort(rows.begin(), rows.end(),
                             [&](const auto& a, const auto& b) { return host(a.dwForwardDest) < host(b.dwForwardDest); });
        }
        std::vector<MIB_IPFORWARDROW> expected = rows;
        StableSortByKeys(expected);
        SortForwardRows(rows);
        ASSERT_EQ(rows, expected) << "round " << round;
    }
}

}  // namespace
}  // namespace tessarin
