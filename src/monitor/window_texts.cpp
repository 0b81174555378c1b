#include "monitor/window_texts.h"

#include "base/value_forms.h"

namespace tessarin {

std::string InternetAddressCaption(IPv4Address address) {
    return "IP :  " + AddrToStr(address);
}

std::string SinceCaption(const std::string& date, const std::string& time) {
    return "since: " + date + " at " + time;
}

std::string BytesCaption(std::int64_t bytes) {
    return Int64ToStr(bytes) + " Bytes";
}

std::string RateCaption(std::int64_t bytesPerSecond) {
    return Int64ToStr(bytesPerSecond >> 7) + " KBps";
}

std::string PingingStatus(IPv4Address target) {
    return "pinging " + AddrToStr(target) + " ...";
}

std::string ReplyStatus(unsigned due, IPv4Address from, std::int32_t roundtime) {
    return std::to_string(due) + ": ping " + AddrToStr(from) + " in " + std::to_string(roundtime) + "ms";
}

std::string NoIcmpLogLine(const std::string& program) {
    return "No ICMP available: allow raw sockets with `sudo setcap cap_net_raw+ep " + program +
           "`, or admit the user's group in net.ipv4.ping_group_range (`sudo sysctl "
           "net.ipv4.ping_group_range=\"0 2147483647\"`); then start the program again";
}

}  // namespace tessarin
