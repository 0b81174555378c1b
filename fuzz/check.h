#pragma once
// A broken property ends the run the way a sanitizer report does, so libFuzzer keeps the
// input as a crash artifact and a replay of it fails.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tessarin::fuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n%s\n", file, line, what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// Bytes as a C string literal, so a report shows exactly what differed.
inline std::string Quoted(const std::string& bytes) {
    std::string out = "\"";
    for (const unsigned char c : bytes) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out + "\"";
}

}  // namespace tessarin::fuzz

#define FUZZ_CHECK(condition, detail)                                                   \
    do {                                                                                \
        if (!(condition)) ::tessarin::fuzz::Fail(__FILE__, __LINE__, #condition, detail); \
    } while (false)
