#pragma once
// The characters that end a folder in a path on this platform.

namespace tessarin {

#ifdef _WIN32
inline constexpr const char* kPathDelimiters = "\\/:";
#else
inline constexpr const char* kPathDelimiters = "/";
#endif

}  // namespace tessarin
