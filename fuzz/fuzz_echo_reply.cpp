// What the raw socket delivers is whatever arrived on the wire, of any length. The acceptance
// test gets exactly the bytes of the input in an allocation of exactly that size, so any read
// past what was delivered is an AddressSanitizer report. Its answer and the fields it takes
// are compared with the layout: IPv4 header of 20 bytes starting 0x45, identifier at 24-25,
// source at 12-15, echoed time stamp at 28-31, least significant byte first.
//
// The same bytes also drive the request side: the checksum of any message with its checksum
// field filled in sums to zero, and a request built from the input's first bytes, once behind
// an IPv4 header, is accepted as the reply to its own identifier with its own time stamp.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "net/icmp.h"

namespace {

using namespace tessarin;

std::uint32_t U32At(const std::uint8_t* at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

std::uint16_t U16At(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

// RFC 1071 with a wide accumulator, folded once at the end.
std::uint16_t OnesComplementSum(const std::uint8_t* data, std::size_t length) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < length; i += 2) sum += data[i] | (i + 1 < length ? data[i + 1] << 8 : 0);
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

void CheckAcceptance(const std::uint8_t* datagram, std::size_t size, std::uint16_t identifier) {
    EchoReplyFields fields;
    const bool accepted = AcceptEchoReply(datagram, static_cast<int>(size), identifier, fields);
    const bool expected = size >= 32 && datagram[0] == 0x45 && U16At(datagram + 24) == identifier;
    FUZZ_CHECK(accepted == expected, "length " + std::to_string(size) + ", identifier " + std::to_string(identifier));
    if (!accepted) return;
    FUZZ_CHECK(fields.source == U32At(datagram + 12), std::to_string(fields.source));
    FUZZ_CHECK(fields.stamp == U32At(datagram + 28), std::to_string(fields.stamp));
}

void CheckChecksum(const std::uint8_t* data, std::size_t size) {
    const std::uint16_t checksum = InternetChecksum(data, size);
    FUZZ_CHECK(checksum == static_cast<std::uint16_t>(~OnesComplementSum(data, size)),
               "length " + std::to_string(size) + ": " + std::to_string(checksum));
    if (size < 4) return;
    std::vector<std::uint8_t> message(data, data + size);
    message[2] = message[3] = 0;
    const std::uint16_t filled = InternetChecksum(message.data(), message.size());
    message[2] = static_cast<std::uint8_t>(filled);
    message[3] = static_cast<std::uint8_t>(filled >> 8);
    FUZZ_CHECK(InternetChecksum(message.data(), message.size()) == 0, "length " + std::to_string(size));
}

void CheckRequest(const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[9] = {};
    std::memcpy(head, data, size < sizeof head ? size : sizeof head);
    const std::uint16_t identifier = U16At(head);
    const std::uint16_t sequence = U16At(head + 2);
    const std::uint32_t stamp = U32At(head + 4);
    const std::uint8_t blocksize = head[8];
    const std::vector<std::uint8_t> request = BuildEchoRequest(identifier, sequence, stamp, blocksize);

    FUZZ_CHECK(request.size() == 12u + blocksize, std::to_string(request.size()));
    FUZZ_CHECK(request[0] == 8 && request[1] == 0, "type and code");
    FUZZ_CHECK(U16At(&request[4]) == identifier && U16At(&request[6]) == sequence && U32At(&request[8]) == stamp,
               "identifier, sequence or stamp");
    for (std::size_t i = 12; i < request.size(); ++i) FUZZ_CHECK(request[i] == 0xA7, std::to_string(i));
    FUZZ_CHECK(InternetChecksum(request.data(), request.size()) == 0, "checksum of the request");

    // The request as a raw socket would read it back, behind a 20-byte IPv4 header.
    std::vector<std::uint8_t> reply(20, 0);
    reply[0] = 0x45;
    const std::uint8_t source[4] = {192, 0, 2, 1};  // 192.0.2.1
    std::memcpy(&reply[12], source, sizeof source);
    reply.insert(reply.end(), request.begin(), request.end());
    EchoReplyFields fields;
    FUZZ_CHECK(AcceptEchoReply(reply.data(), static_cast<int>(reply.size()), identifier, fields),
               "own request not accepted");
    FUZZ_CHECK(fields.stamp == stamp && fields.source == 0x010200C0u,
               std::to_string(fields.stamp) + " " + std::to_string(fields.source));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly `size` bytes: libFuzzer's own buffer may have room after the input.
    const std::unique_ptr<std::uint8_t[]> datagram(new std::uint8_t[size]);
    if (size > 0) std::memcpy(datagram.get(), data, size);

    // The identifier the datagram carries, so both the matching and the mismatching paths
    // are taken on every input long enough to carry one.
    const std::uint16_t carried = size >= 26 ? U16At(datagram.get() + 24) : 0;
    CheckAcceptance(datagram.get(), size, carried);
    CheckAcceptance(datagram.get(), size, static_cast<std::uint16_t>(carried ^ 0x0100));

    CheckChecksum(datagram.get(), size);
    CheckRequest(datagram.get(), size);
    return 0;
}
