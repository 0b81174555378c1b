// WinINet under Wine: sessions never asynchronous, the dial's entry name and its pointer-sized
// cell, server names, and the window alive (and a close obeyed) while a login or upload waits.
//
// Under Wine, InternetDial is a stub that answers 0 and changes nothing: the redial is tested on
// the sim in the unit tier (tests/unit/connection_watch_test.cpp), not here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/win32/win32_internet.h"
#include "platform/win32/win32_toolkit.h"
#include "windows_headers.h"

namespace tessarin::win32 {
namespace {

TEST(Internet, SessionsAreNeverAsynchronous) {
    // With INTERNET_FLAG_ASYNC, FtpPutFileA returns at once and the closing of the handles
    // that follows loses the upload.
    EXPECT_EQ(SessionFlags(INTERNET_FLAG_ASYNC), 0u);
    EXPECT_EQ(SessionFlags(INTERNET_FLAG_ASYNC | INTERNET_FLAG_OFFLINE), static_cast<std::uint32_t>(INTERNET_FLAG_OFFLINE));
    Win32Internet internet;
    const Handle session = internet.InternetOpenA("Tessarin", kInternetOpenTypeDirect, "", "", kInternetFlagAsync);
    ASSERT_NE(session, 0u);
    EXPECT_TRUE(internet.InternetCloseHandle(session));
}

TEST(Internet, AnUploadArrivesOnlyWithAPositiveFinalAnswerAndAFailureSaysWhatFailed) {
    EXPECT_TRUE(IsPositiveCompletion("150 Ok to send data.\r\n226 Transfer complete.\r\n"));
    EXPECT_TRUE(IsPositiveCompletion("250 Stored"));
    // The final answer never came: the last one is still the opening of the data connection.
    for (const char* not_arrived : {"150 Ok to send data.\r\n", "", "\r\n", "451 Local error.\r\n"}) {
        EXPECT_FALSE(IsPositiveCompletion(not_arrived)) << not_arrived;
    }
    EXPECT_EQ(UploadFailure(ERROR_INTERNET_TIMEOUT, "200 PORT command successful.\r\n150 Ok to send data.\r\n"),
              "no answer in time; the server's last answer: 150 Ok to send data.");
    EXPECT_EQ(UploadFailure(ERROR_INTERNET_CONNECTION_RESET, ""), "the connection broke; no answer from the server");
    EXPECT_EQ(UploadFailure(12345, "150 Ok"), "failed (WinINet error 12345); the server's last answer: 150 Ok");
    // On a line of 2 kbit/s, 20 KB still queued when the last write returned take 80 s.
    EXPECT_GT(FinalAnswerMilliseconds(20000), 80000u);
}

TEST(Internet, TheEntryNameGoesToTheSystemUnchangedAnEmptyOneAsTheAutodialEntry) {
    // The Linux command line's safety rule does not apply: InternetDialA takes any name.
    const char* named[] = {"-opt", "a/b", "a\\b", ".", "..", "T-Online"};
    for (const char* entry : named) EXPECT_EQ(DialEntry(entry), entry) << entry;
    EXPECT_EQ(DialEntry(""), nullptr);
    EXPECT_EQ(DialEntry(nullptr), nullptr);
    // Wine's InternetDialA answers 0 to every name: none is refused before it.
    Win32Internet internet;
    for (const char* entry : {"", "-opt", "a/b"}) {
        std::uint32_t connection = 77;
        EXPECT_EQ(internet.InternetDial(0, entry, kInternetDialUnattended, connection, 0), kErrorSuccess) << entry;
    }
    std::uint32_t connection = 0;
    EXPECT_EQ(internet.InternetDial(0, nullptr, kInternetDialUnattended, connection, 0), kErrorSuccess);
}

TEST(Internet, AUsableNameReachesTheSystemsDialWithAPointerSizedCell) {
    // Wine's InternetDialA is a stub that answers 0 and dials nothing: what a dial does is
    // tested on the sim. Here: the call goes through (the cell the system writes is a
    // DWORD_PTR, checked at compile time in the layer), and the caller's cell is left sane.
    Win32Internet internet;
    struct {
        std::uint32_t connection = 5;
        std::uint32_t neighbour = 0xA5A5A5A5;
    } cells;
    EXPECT_EQ(internet.InternetDial(0, "T-Online", kInternetDialUnattended, cells.connection, 0), kErrorSuccess);
    EXPECT_EQ(cells.connection, 0u);
    EXPECT_EQ(cells.neighbour, 0xA5A5A5A5u);
}

TEST(Internet, ServerNamesAreHostNamesOnly) {
    for (const char* bad : {"", "-x", ".a", "host/path", "a b", "user@host", "h:21"}) EXPECT_FALSE(IsPlainHostName(bad)) << bad;
    for (const char* good : {"ftp.example.org", "10.77.0.1", "a-b"}) EXPECT_TRUE(IsPlainHostName(good)) << good;
    Win32Internet internet;
    const Handle session = internet.InternetOpenA("Tessarin", kInternetOpenTypeDirect, "", "", 0);
    EXPECT_EQ(internet.InternetConnectA(session, "host/../x", 21, "u", "p", kInternetServiceFtp, 0, 0), 0u);
    internet.InternetCloseHandle(session);
}

// A server that accepts and never greets: the FTP login waits, and the window's messages are
// handled meanwhile. Once the message was handled (or after 10 s, when it was not), the server
// hangs up and the login fails.
TEST(Internet, TheWindowStaysAliveWhileTheLoginWaits) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    SOCKET server = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = ::inet_addr("127.0.0.1");
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    int length = sizeof local;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&local), &length);
    ASSERT_EQ(::listen(server, 4), 0);
    std::atomic<bool> handled {false};
    std::thread peer([&] {
        SOCKET accepted = ::accept(server, nullptr, nullptr);
        for (int i = 0; i < 200 && !handled; ++i) Sleep(50);
        ::closesocket(accepted);
    });

    Win32Toolkit toolkit;
    const WindowHandle window = toolkit.AllocateHWnd([&](Message&) { handled = true; });
    toolkit.PostMessage(window, kWmUser + 1, 0, 0);
    Win32Internet internet;
    const Handle session = internet.InternetOpenA("Tessarin", kInternetOpenTypeDirect, "", "", 0);
    const Handle connection = internet.InternetConnectA(session, "127.0.0.1", ntohs(local.sin_port), "u", "p",
                                                        kInternetServiceFtp, 0, 0);
    const bool handledDuringLogin = handled;
    EXPECT_TRUE(handledDuringLogin);
    EXPECT_EQ(connection, 0u);
    peer.join();
    internet.InternetCloseHandle(session);
    ::closesocket(server);
    toolkit.DeallocateHWnd(window);
    WSACleanup();
}

// A server that logs in and then goes silent at one step (the greeting, or the answer to STOR);
// once it is silent it tells the test, whose hidden window then asks the toolkit to close.
struct SilentFtpServer {
    enum class Silent { AtGreeting, AtStore };

    explicit SilentFtpServer(Silent where) : where(where) {
        listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = ::inet_addr("127.0.0.1");
        ::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local);
        int length = sizeof local;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
        ::listen(listener, 4);
    }

    void Serve(const std::function<void()>& silent) {
        SOCKET client = ::accept(listener, nullptr, nullptr);
        auto say = [&](const char* line) { ::send(client, line, static_cast<int>(std::strlen(line)), 0); };
        auto fallSilent = [&] {
            silent();
            for (int i = 0; i < 400 && !finished; ++i) Sleep(50);  // 20 s at most
        };
        if (where == Silent::AtGreeting) {
            fallSilent();
        } else {
            say("220 ready\r\n");
            std::string pending;
            char buffer[512];
            for (int n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
                pending.append(buffer, n);
                for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos; pending.erase(0, end + 2)) {
                    const std::string command = pending.substr(0, 4);
                    if (command == "USER") say("331 password\r\n");
                    else if (command == "PASS") say("230 in\r\n");
                    else if (command == "STOR" || command == "APPE") fallSilent();
                    else say("200 ok\r\n");
                }
                if (finished) break;
            }
        }
        ::closesocket(client);
    }

    Silent where;
    SOCKET listener = INVALID_SOCKET;
    std::uint16_t port = 0;
    std::atomic<bool> finished{false};
};

// The toolkit's close, asked for by a message its hidden window gets.
struct ClosingToolkit : Win32Toolkit {
    bool CloseRequested() const override { return closing || Win32Toolkit::CloseRequested(); }
    bool closing = false;
};

TEST(Internet, ACloseDuringAStalledLoginOrUploadEndsItAtOnceFromTheWindowsThread) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    for (const auto where : {SilentFtpServer::Silent::AtGreeting, SilentFtpServer::Silent::AtStore}) {
        const bool atGreeting = where == SilentFtpServer::Silent::AtGreeting;
        SilentFtpServer server(where);
        ClosingToolkit toolkit;
        const WindowHandle window = toolkit.AllocateHWnd([&](Message&) { toolkit.closing = true; });
        std::atomic<std::int64_t> silentSince{0};
        std::thread peer([&] {
            server.Serve([&] {
                silentSince = std::chrono::steady_clock::now().time_since_epoch().count();
                toolkit.PostMessage(window, kWmUser + 2, 0, 0);
            });
        });
        Win32Internet internet(toolkit);
        const Handle session = internet.InternetOpenA("Tessarin", kInternetOpenTypeDirect, "", "", 0);
        const Handle connection =
            internet.InternetConnectA(session, "127.0.0.1", server.port, "u", "p", kInternetServiceFtp, 0, 0);
        bool stored = false;
        if (!atGreeting) {
            ASSERT_NE(connection, 0u) << "the login went through";
            stored = internet.FtpPutBytes(connection, "the report\r\n", "SERVER.TXT", kFtpTransferTypeBinary, 0);
        }
        const auto returned = std::chrono::steady_clock::now().time_since_epoch().count();
        server.finished = true;
        peer.join();
        ASSERT_NE(silentSince.load(), 0) << atGreeting;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::duration(returned - silentSince)).count();
        EXPECT_TRUE(toolkit.closing) << atGreeting;
        EXPECT_LT(seconds, 5.0) << atGreeting;  // not WinINet's 10 s time-outs
        if (atGreeting) EXPECT_EQ(connection, 0u);
        EXPECT_FALSE(stored);
        // Closed at the close already: not closed again.
        EXPECT_FALSE(internet.InternetCloseHandle(connection));
        EXPECT_FALSE(internet.InternetCloseHandle(session));
        ::closesocket(server.listener);
        toolkit.DeallocateHWnd(window);
    }
    WSACleanup();
}

}  // namespace
}  // namespace tessarin::win32
