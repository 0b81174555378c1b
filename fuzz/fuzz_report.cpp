// The report line scanner with arbitrary templates, values and adapter lists. Its output is
// compared with a second, deliberately plain reading of the scanner's rules: the character at
// each scan position is copied unexamined, an underscore that starts no placeholder is copied
// and also makes the next character a scan position, and a value once put in is never looked
// at again. Values that themselves hold placeholders are generated on purpose, since a value
// such as a date text comes from the configuration file and is not under our control.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "persistence/statistic_report.h"

namespace {

using namespace tessarin;
using fuzz::Quoted;

constexpr std::string_view kFixedNames[] = {"__DATE__", "__TIME__", "__TDTE__", "__TTME__", "__INTR__",
                                            "__OUTR__", "__INET__", "__IDTE__", "__ITME__"};
constexpr std::string_view kLetters = "0123456789ABCDEFGHIJKLMNOPQRSTUVXYZ";

std::string* FixedSlot(ReportValues& v, std::size_t k) {
    std::string* slots[] = {&v.startDate, &v.startTime, &v.trafficDate, &v.trafficTime, &v.incoming,
                            &v.outgoing, &v.internet, &v.internetDate, &v.internetTime};
    return slots[k];
}

// What the eight characters at `name` stand for, or false when they are no placeholder.
bool Lookup(std::string_view name, ReportValues& v, std::string& value) {
    for (std::size_t k = 0; k < std::size(kFixedNames); ++k) {
        if (name == kFixedNames[k]) {
            value = *FixedSlot(v, k);
            return true;
        }
    }
    if (!name.starts_with("__ETH") || !name.ends_with("__")) return false;
    const std::size_t j = kLetters.find(name[5]);
    if (j == std::string_view::npos) return false;
    if (j >= v.adapters.size()) {
        value = "none";
        return true;
    }
    value.clear();
    for (std::size_t a = 0; a < v.adapters[j].IpAddressList.size(); ++a) {
        if (a > 0) value += ", ";
        value += v.adapters[j].IpAddressList[a];
    }
    return true;
}

std::string Expected(std::string_view line, ReportValues& values) {
    std::string out;
    bool examine = false;  // the first column is a scan position
    std::size_t pos = 0;
    while (pos < line.size()) {
        if (examine && line[pos] == '_') {
            std::string value;
            if (pos + 8 <= line.size() && Lookup(line.substr(pos, 8), values, value)) {
                out += value;
                pos += 8;
            } else {
                out += '_';
                ++pos;
            }
            examine = false;
            continue;
        }
        out += line[pos++];
        examine = true;
    }
    return out;
}

std::string PlaceholderName(FuzzedDataProvider& provider) {
    const auto k = provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kFixedNames));
    if (k < std::size(kFixedNames)) return std::string(kFixedNames[k]);
    return std::string("__ETH") + kLetters[provider.ConsumeIntegralInRange<std::size_t>(0, kLetters.size() - 1)] + "__";
}

// A value: arbitrary bytes, or text around a placeholder so that a second scan would show.
std::string Value(FuzzedDataProvider& provider) {
    if (provider.ConsumeBool()) return provider.ConsumeRandomLengthString(32);
    return provider.ConsumeRandomLengthString(4) + PlaceholderName(provider) + provider.ConsumeRandomLengthString(4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The line comes first, so a plain template text is a complete input by itself.
    FuzzedDataProvider provider(data, size);
    const std::string line = provider.ConsumeRandomLengthString(size);
    ReportValues values;
    for (std::size_t k = 0; k < std::size(kFixedNames); ++k) *FixedSlot(values, k) = Value(provider);
    // More adapters than there are letters, so the last letters and "none" are both reached.
    values.adapters.resize(provider.ConsumeIntegralInRange<std::size_t>(0, kLetters.size() + 2));
    for (auto& adapter : values.adapters) {
        adapter.IpAddressList.resize(provider.ConsumeIntegralInRange<std::size_t>(0, 3));
        // An address text is never empty: an adapter without an address reports 0.0.0.0.
        for (auto& address : adapter.IpAddressList) {
            address = Value(provider);
            if (address.empty()) address = "0.0.0.0";
        }
    }

    const std::string actual = ExpandTemplateLine(line, values);
    const std::string expected = Expected(line, values);
    FUZZ_CHECK(actual == expected, "line " + Quoted(line) + "\ngave     " + Quoted(actual) + "\nexpected " +
                                       Quoted(expected));
    return 0;
}
