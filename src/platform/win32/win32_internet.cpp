#include "platform/win32/win32_internet.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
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

// The server's last answer to a call of this thread (WinINet keeps one per thread).
std::string LastResponse() {
    DWORD error = 0;
    char text[1024] = "";
    DWORD length = sizeof text;
    if (::InternetGetLastResponseInfoA(&error, text, &length) == FALSE) return {};
    return std::string(text, std::min<DWORD>(length, sizeof text));
}

// The last line of an answer refuses (a 4xx or 5xx code).
bool IsRefusal(const std::string& answer) {
    std::size_t end = answer.find_last_not_of("\r\n");
    if (end == std::string::npos) return false;
    const std::size_t start = answer.find_last_of("\r\n", end);
    const char code = answer[start == std::string::npos ? 0 : start + 1];
    return code == '4' || code == '5';
}

}  // namespace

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

const char* DialEntry(const char* entry) {
    return entry == nullptr || *entry == '\0' ? nullptr : entry;
}

bool Win32Internet::Closing() const {
    return toolkit_ != nullptr && toolkit_->CloseRequested();
}

void Win32Internet::CloseOnce(Handle handle) {
    session_.erase(handle);
    if (open_.erase(handle) != 0) ::InternetCloseHandle(AsInternet(handle));
}

void Win32Internet::RunUntilClose(const std::function<void()>& call, const std::vector<Handle>& handles) {
    if (toolkit_ == nullptr) {
        RunWhilePumping(call);
        return;
    }
    // Closing the handle a blocked WinINet call uses, from another thread, is how WinINet
    // cancels it: the call fails at once instead of waiting for the server's time-outs.
    RunWhilePumping(call, [this] { return Closing(); },
                    [this, &handles] {
                        for (const Handle handle : handles) CloseOnce(handle);
                    });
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
    // The name goes to the system as it is: it stands on no command line here, and the system
    // knows its entries. An empty one is the null entry, the autodial connection.
    // On Win64 the system writes a pointer-sized connection handle: a DWORD cell would have
    // its neighbour overwritten. The caller keeps only the low half, which it never uses.
    DWORD_PTR cell = 0;
    static_assert(sizeof cell == sizeof(void*));
    std::string name(entry != nullptr ? entry : "");
    char* dialled = DialEntry(entry) != nullptr ? name.data() : nullptr;
    DWORD result = 0;
    // The dial can take a minute: the window stays alive meanwhile.
    RunWhilePumping([&] { result = ::InternetDialA(reinterpret_cast<HWND>(parent), dialled, flags, &cell, reserved); });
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
    if (session == nullptr) return 0;
    SetTimeouts(session);
    open_.insert(reinterpret_cast<Handle>(session));
    return reinterpret_cast<Handle>(session);
}

Handle Win32Internet::InternetConnectA(Handle internet, const char* serverName, std::uint16_t port,
                                       const char* userName, const char* password,
                                       std::uint32_t service, std::uint32_t flags,
                                       std::uintptr_t context) {
    lastAnswer_.clear();
    if (open_.count(internet) == 0 || serverName == nullptr || !IsPlainHostName(serverName) ||
        service != INTERNET_SERVICE_FTP || Closing()) {
        return 0;
    }
    // Without INTERNET_FLAG_PASSIVE the data connection is active, as the server expects. The
    // FTP session connects and logs in here, up to the time-outs: the window stays alive, and
    // a close ends the login by closing the session.
    HINTERNET connection = nullptr;
    std::string answer;
    RunUntilClose(
        [&] {
            connection = ::InternetConnectA(AsInternet(internet), serverName, port, userName, password, service,
                                            flags & ~static_cast<std::uint32_t>(INTERNET_FLAG_PASSIVE), context);
            answer = LastResponse();
        },
        {internet});
    lastAnswer_ = answer;
    if (connection == nullptr) return 0;
    if (open_.count(internet) == 0) {
        ::InternetCloseHandle(connection);  // the session was closed under it
        return 0;
    }
    const Handle handle = reinterpret_cast<Handle>(connection);
    open_.insert(handle);
    session_[handle] = internet;
    return handle;
}

bool Win32Internet::FtpPutBytes(Handle connection, const std::string& bytes, const char* remoteFile,
                                std::uint32_t flags, std::uintptr_t context) {
    if (open_.count(connection) == 0 || remoteFile == nullptr || *remoteFile == '\0' || Closing()) return false;
    lastAnswer_.clear();
    // The file handle is closed by whichever thread takes it first: the helper when it is
    // done, or the window's thread at a close (then the helper's write fails at once).
    std::atomic<HINTERNET> file{nullptr};
    std::atomic<bool> cancelled{false};
    bool stored = false;
    std::string answer;
    auto upload = [&] {
        HINTERNET opened = ::FtpOpenFileA(AsInternet(connection), remoteFile, GENERIC_WRITE, flags, context);
        if (opened == nullptr) {
            answer = LastResponse();
            return;
        }
        file.store(opened);
        bool written = !cancelled.load();
        for (std::size_t sent = 0; written && sent < bytes.size();) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - sent, 64 * 1024));
            DWORD n = 0;
            written = ::InternetWriteFile(opened, bytes.data() + sent, chunk, &n) != FALSE && n > 0;
            sent += n;
        }
        HINTERNET mine = file.exchange(nullptr);
        // The close ends the data connection and reads the server's answer to the transfer.
        const bool closed = mine != nullptr && ::InternetCloseHandle(mine) != FALSE;
        answer = LastResponse();
        stored = written && closed && !IsRefusal(answer);
    };
    const Handle parent = session_.count(connection) != 0 ? session_[connection] : 0;
    if (toolkit_ == nullptr) {
        RunWhilePumping(upload);
    } else {
        RunWhilePumping(upload, [this] { return Closing(); },
                        [&] {
                            cancelled.store(true);
                            if (HINTERNET taken = file.exchange(nullptr)) ::InternetCloseHandle(taken);
                            CloseOnce(connection);
                            CloseOnce(parent);
                        });
    }
    lastAnswer_ = answer;
    return stored && !cancelled.load();
}

bool Win32Internet::InternetCloseHandle(Handle handle) {
    if (open_.erase(handle) == 0) return false;
    session_.erase(handle);
    return ::InternetCloseHandle(AsInternet(handle)) != FALSE;
}

bool Win32Internet::InternetGetLastResponseInfoA(std::uint32_t& error, std::string& text) {
    error = 0;
    text = lastAnswer_;
    return !text.empty();
}

}  // namespace tessarin::win32
