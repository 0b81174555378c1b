#pragma once
// Plain values the system is written against, shaped after the calls it uses. Our own
// definitions: no platform header is included or copied. The answer codes carry a k-prefix
// so they never collide with the macros of a Windows header in a later win32 layer.
#include <cstdint>

namespace tessarin {

using Handle = std::uintptr_t;        // kernel object; 0 = none
using WindowHandle = std::uintptr_t;  // toolkit window; 0 = none

inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorBufferOverflow = 111;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;

// A message as a window procedure sees it; the procedure fills in `result`.
struct Message {
    std::uint32_t msg = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::intptr_t result = 0;
};

inline constexpr std::uint32_t kWmQueryEndSession = 17;
inline constexpr std::uint32_t kWmUser = 0x0400;

// GetLocalTime's record.
struct SystemTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
};

}  // namespace tessarin
