#include "platform/win32/win32_internet.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>

#include "platform/win32/pumping_wait.h"

namespace tessarin::win32 {

namespace {

// How long WinINet may wait for the server before the upload counts as failed, so a dead
// server cannot keep its host route removed for long: to connect, and for each answer and
// each write (the stall limit). The final answer gets longer (FinalAnswerMilliseconds).
constexpr DWORD kConnectMilliseconds = 10000;
constexpr DWORD kStallMilliseconds = 20000;
constexpr std::size_t kSlowestLineBytesPerSecond = 250;  // 2 kbit/s
// How long a login or upload may take to give up once its handles were closed at a close of
// the window; after that the close goes on without it.
constexpr std::chrono::milliseconds kCloseGrace{1000};

HINTERNET AsInternet(Handle handle) {
    return reinterpret_cast<HINTERNET>(handle);
}

void SetTimeouts(HINTERNET handle) {
    // A default remains where one fails.
    DWORD connect = kConnectMilliseconds;
    ::InternetSetOptionA(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof connect);
    for (DWORD option : {INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        DWORD stall = kStallMilliseconds;
        ::InternetSetOptionA(handle, option, &stall, sizeof stall);
    }
}

// The last line of an answer.
std::string LastLine(const std::string& answer) {
    const std::size_t end = answer.find_last_not_of("\r\n");
    if (end == std::string::npos) return {};
    const std::size_t found = answer.find_last_of("\r\n", end);
    const std::size_t start = found == std::string::npos ? 0 : found + 1;
    return answer.substr(start, end + 1 - start);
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
    const std::string last = LastLine(answer);
    return !last.empty() && (last[0] == '4' || last[0] == '5');
}

// The login's parameters and outcome, owned together with the helper thread: at a close the
// caller may go on before the call has returned.
struct Login {
    HINTERNET session = nullptr;
    std::string server;
    INTERNET_PORT port = 0;
    std::optional<std::string> user;
    std::optional<std::string> password;
    DWORD flags = 0;
    DWORD_PTR context = 0;
    std::atomic<HINTERNET> connection{nullptr};
    std::atomic<bool> abandoned{false};
    std::string answer;
};

// The same for an upload. The file handle is closed by whichever thread takes it first.
struct Upload {
    HINTERNET connection = nullptr;
    std::string bytes;
    std::string remoteFile;
    DWORD flags = 0;
    DWORD_PTR context = 0;
    std::atomic<HINTERNET> file{nullptr};
    std::atomic<bool> cancelled{false};
    bool stored = false;
    std::string answer;
    DWORD error = 0;
};

}  // namespace

std::uint32_t FinalAnswerMilliseconds(std::size_t size) {
    return kStallMilliseconds + static_cast<std::uint32_t>(size * 1000 / kSlowestLineBytesPerSecond);
}

bool IsPositiveCompletion(const std::string& answer) {
    const std::string last = LastLine(answer);
    return !last.empty() && last[0] == '2';
}

std::string UploadFailure(std::uint32_t error, const std::string& answer) {
    std::string what;
    switch (error) {
        case ERROR_INTERNET_TIMEOUT: what = "no answer in time"; break;
        case ERROR_INTERNET_CONNECTION_ABORTED:
        case ERROR_INTERNET_CONNECTION_RESET: what = "the connection broke"; break;
        case ERROR_INTERNET_CANNOT_CONNECT: what = "no connection to the server"; break;
        case 0: what = "no final answer"; break;
        default: what = "failed (WinINet error " + std::to_string(error) + ")"; break;
    }
    const std::string last = LastLine(answer);
    return what + (last.empty() ? std::string("; no answer from the server") : "; the server's last answer: " + last);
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

bool Win32Internet::RunUntilClose(std::function<void()> call, const std::function<void()>& stop) {
    if (toolkit_ == nullptr) {
        RunWhilePumping(call);
        return true;
    }
    return RunWhilePumping(std::move(call), [this] { return Closing(); }, stop, kCloseGrace);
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
    auto login = std::make_shared<Login>();
    login->session = AsInternet(internet);
    login->server = serverName;
    login->port = port;
    login->user = userName != nullptr ? std::optional<std::string>(userName) : std::nullopt;
    login->password = password != nullptr ? std::optional<std::string>(password) : std::nullopt;
    login->flags = flags & ~static_cast<std::uint32_t>(INTERNET_FLAG_PASSIVE);
    login->context = context;
    const bool returned = RunUntilClose(
        [login] {
            HINTERNET connection =
                ::InternetConnectA(login->session, login->server.c_str(), login->port,
                                   login->user ? login->user->c_str() : nullptr,
                                   login->password ? login->password->c_str() : nullptr, INTERNET_SERVICE_FTP,
                                   login->flags, login->context);
            login->answer = LastResponse();
            login->connection.store(connection);
            // Left behind at a close: nobody else will close it.
            if (login->abandoned.load()) {
                if (HINTERNET mine = login->connection.exchange(nullptr)) ::InternetCloseHandle(mine);
            }
        },
        [this, internet] { CloseOnce(internet); });
    if (!returned) {
        login->abandoned.store(true);
        if (HINTERNET late = login->connection.exchange(nullptr)) ::InternetCloseHandle(late);
        return 0;
    }
    lastAnswer_ = login->answer;
    HINTERNET connection = login->connection.exchange(nullptr);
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
    auto upload = std::make_shared<Upload>();
    upload->connection = AsInternet(connection);
    upload->bytes = bytes;
    upload->remoteFile = remoteFile;
    upload->flags = flags;
    upload->context = context;
    const bool returned = RunUntilClose(
        [upload] {
            Upload& u = *upload;
            HINTERNET opened = ::FtpOpenFileA(u.connection, u.remoteFile.c_str(), GENERIC_WRITE, u.flags, u.context);
            if (opened == nullptr) {
                u.error = ::GetLastError();
                u.answer = LastResponse();
                if (!IsRefusal(u.answer)) u.answer = UploadFailure(u.error, u.answer);
                return;
            }
            u.file.store(opened);
            bool written = !u.cancelled.load();
            for (std::size_t sent = 0; written && sent < u.bytes.size();) {
                const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(u.bytes.size() - sent, 64 * 1024));
                DWORD n = 0;
                written = ::InternetWriteFile(opened, u.bytes.data() + sent, chunk, &n) != FALSE && n > 0;
                if (!written) u.error = ::GetLastError();
                sent += n;
            }
            // The close ends the data connection and reads the server's answer to the
            // transfer; at a close of the window that thread may have taken the handle first.
            // A write returns once the system has queued the bytes: on a slow line they are
            // still on their way, so the wait for that answer is longer than for the others.
            DWORD wait = FinalAnswerMilliseconds(u.bytes.size());
            ::InternetSetOptionA(u.connection, INTERNET_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
            HINTERNET mine = u.file.exchange(nullptr);
            if (mine != nullptr) ::InternetSetOptionA(mine, INTERNET_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
            const bool closed = mine != nullptr && ::InternetCloseHandle(mine) != FALSE;
            if (!closed && u.error == 0) u.error = ::GetLastError();
            u.answer = LastResponse();
            u.stored = written && closed && IsPositiveCompletion(u.answer);
            if (!u.stored && !IsRefusal(u.answer)) u.answer = UploadFailure(u.error, u.answer);
        },
        [this, upload, connection] {
            upload->cancelled.store(true);
            if (HINTERNET taken = upload->file.exchange(nullptr)) ::InternetCloseHandle(taken);
            const auto parent = session_.find(connection);
            const Handle session = parent != session_.end() ? parent->second : 0;
            CloseOnce(connection);
            CloseOnce(session);
        });
    if (!returned) return false;  // left to end on its own
    lastAnswer_ = upload->answer;
    return upload->stored && !upload->cancelled.load();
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
