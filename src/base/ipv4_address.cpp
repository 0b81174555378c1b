#include "base/ipv4_address.h"

#include "base/value_forms.h"

namespace tessarin {

std::string AddrToStr(IPv4Address address) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) text += '.';
        text += std::to_string((address >> (8 * i)) & 0xFFu);
    }
    return text;
}

IPv4Address StrToAddr(const std::string& text) {
    IPv4Address address = 0;
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = pos < text.size() ? text.find('.', pos) : std::string::npos;
        const std::string group =
            pos < text.size() ? text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos)
                              : std::string();
        const auto octet = static_cast<std::uint32_t>(StrToInt(group)) & 0xFFu;
        address |= octet << (8 * i);
        pos = dot == std::string::npos ? text.size() : dot + 1;
    }
    return address;
}

}  // namespace tessarin
