#pragma once
// Paths as the system splits them: the characters that end a folder, the folder part and the
// file name part.
#include <string>

namespace tessarin {

// What ends a folder in a name written for Windows ("C:\reports\SERVER.TXT", "C:SERVER.TXT")
// or for Linux: for a name that must split the same on every platform.
inline constexpr const char* kAnyPathDelimiters = "\\/:";

// What ends a folder on this platform.
#ifdef _WIN32
inline constexpr const char* kPathDelimiters = kAnyPathDelimiters;
#else
inline constexpr const char* kPathDelimiters = "/";
#endif

// The directory part of a path, with its trailing separator; empty when there is none.
inline std::string ExtractFilePath(const std::string& path, const char* delimiters = kPathDelimiters) {
    const std::size_t last = path.find_last_of(delimiters);
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

// The part after the last separator.
inline std::string ExtractFileName(const std::string& path, const char* delimiters = kPathDelimiters) {
    const std::size_t last = path.find_last_of(delimiters);
    return last == std::string::npos ? path : path.substr(last + 1);
}

}  // namespace tessarin
