#include "platform/win32/win32_internet.h"

#include <windows.h>
#include <wininet.h>

#include <type_traits>

#include "platform/win32/pumping_wait.h"

namespace tessarin::win32 {

namespace {

// How long WinINet may wait for the server before the upload counts as failed, so a dead
// server cannot keep its host route removed for long.
constexpr DWORD kTimeoutMilliseconds = 10000;

HINTERNET AsInternet(Handle handle) {
    return reinterpret_cast<HINTERNET>(handle);
}

void SetTimeouts(HINTERNET handle) {
    DWORD timeout = kTimeoutMilliseconds;
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        ::InternetSetOptionA(handle, option, &timeout, sizeof timeout);  // a default remains otherwise
    }
}

}  // namespace

bool IsUsableEntryName(const std::string& name) {
    if (name.empty() || name[0] == '-' || name == "." || name == "..") return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

bool IsPlainHostName(const std::string& server) {
    if (server.empty() || server.size() > 253 || server[0] == '.' || server[0] == '-') return false;
    for (const char c : server) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-';
        if (!plain) return false;
    }
    return true;
}

std::uint32_t SessionFlags(std::uint32_t requested) {
    return requested & ~static_cast<std::uint32_t>(INTERNET_FLAG_ASYNC);
}

bool Win32Internet::InternetGetConnectedState(std::uint32_t& flags, std::uint32_t reserved) {
    DWORD state = 0;
    const BOOL connected = ::InternetGetConnectedState(&state, reserved);
    flags = state;
    return connected != FALSE;
}

std::uint32_t Win32Internet::InternetDial(WindowHandle parent, const char* entry, std::uint32_t flags,
                                          std::uint32_t& connection, std::uint32_t reserved) {
    connection = 0;
    if (entry == nullptr || !IsUsableEntryName(entry)) return kErrorInvalidParameter;
    // On Win64 the system writes a pointer-sized connection handle: a DWORD cell would have
    // its neighbour overwritten. The caller keeps only the low half, which it never uses.
    DWORD_PTR cell = 0;
    static_assert(sizeof cell == sizeof(void*));
    std::string name(entry);
    DWORD result = 0;
    // The dial can take a minute: the window stays alive meanwhile.
    RunWhilePumping([&] { result = ::InternetDialA(reinterpret_cast<HWND>(parent), name.data(), flags, &cell, reserved); });
    connection = static_cast<std::uint32_t>(cell);
    return result;
}

Handle Win32Internet::InternetOpenA(const char* agent, std::uint32_t accessType, const char* proxy,
                                    const char* proxyBypass, std::uint32_t flags) {
    // Direct access names no proxy: an empty text would be read as a proxy list.
    const bool direct = accessType == INTERNET_OPEN_TYPE_DIRECT;
    HINTERNET session = ::InternetOpenA(agent, accessType, direct || proxy == nullptr || *proxy == '\0' ? nullptr : proxy,
                                        direct || proxyBypass == nullptr || *proxyBypass == '\0' ? nullptr : proxyBypass,
                                        SessionFlags(flags));
    if (session != nullptr) SetTimeouts(session);
    return reinterpret_cast<Handle>(session);
}

Handle Win32Internet::InternetConnectA(Handle internet, const char* serverName, std::uint16_t port,
                                       const char* userName, const char* password,
                                       std::uint32_t service, std::uint32_t flags,
                                       std::uintptr_t context) {
    if (internet == 0 || serverName == nullptr || !IsPlainHostName(serverName) ||
        service != INTERNET_SERVICE_FTP) {
        return 0;
    }
    // Without INTERNET_FLAG_PASSIVE the data connection is active, as the server expects. The
    // FTP session connects and logs in here, up to the time-outs: the window stays alive.
    HINTERNET connection = nullptr;
    RunWhilePumping([&] {
        connection = ::InternetConnectA(AsInternet(internet), serverName, port, userName, password, service,
                                        flags & ~static_cast<std::uint32_t>(INTERNET_FLAG_PASSIVE), context);
    });
    return reinterpret_cast<Handle>(connection);
}

bool Win32Internet::FtpPutFileA(Handle connection, const char* localFile, const char* remoteFile,
                                std::uint32_t flags, std::uintptr_t context) {
    if (connection == 0 || localFile == nullptr || remoteFile == nullptr || *remoteFile == '\0') return false;
    BOOL stored = FALSE;
    RunWhilePumping([&] { stored = ::FtpPutFileA(AsInternet(connection), localFile, remoteFile, flags, context); });
    return stored != FALSE;
}

bool Win32Internet::InternetCloseHandle(Handle handle) {
    return handle != 0 && ::InternetCloseHandle(AsInternet(handle)) != FALSE;
}

}  // namespace tessarin::win32
