#pragma once
// The Internet functions: the connected state and the unattended dial of a dial-up entry.
#include <cstdint>

#include "platform/win_types.h"

namespace tessarin {

inline constexpr std::uint32_t kInternetDialUnattended = 0x8000;
// A dial-up entry that does not exist, and a dial that did not bring the link up.
inline constexpr std::uint32_t kErrorCannotFindPhonebookEntry = 623;
inline constexpr std::uint32_t kErrorNoConnection = 668;

class InternetFunctions {
public:
    virtual ~InternetFunctions() = default;

    // True when the machine has an Internet connection; `flags` receives details nobody uses.
    virtual bool InternetGetConnectedState(std::uint32_t& flags, std::uint32_t reserved) = 0;

    // Dials the entry and returns once the dial has ended: 0 on success,
    // kErrorInvalidParameter for a null, empty or unusable name, another code otherwise.
    // `connection` receives a handle of the connection.
    virtual std::uint32_t InternetDial(WindowHandle parent, const char* entry, std::uint32_t flags,
                                       std::uint32_t& connection, std::uint32_t reserved) = 0;
};

}  // namespace tessarin
