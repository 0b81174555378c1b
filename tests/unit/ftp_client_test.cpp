// The Linux FTP client: the server's address as it takes it (a plain host name or address, and
// the URL it uploads to), and uploads to a small FTP server on loopback that behaves as a slow
// line, a stalled server or a refusing one does: what arrived counts as arrived however long it
// took, and a failure says what failed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "platform/linux/ftp_client.h"

namespace tessarin::linux_platform {
namespace {

using namespace std::chrono_literals;

TEST(FtpAddressTest, HostNamesThatStandForThemselvesUnderscoresIncluded) {
    for (const char* good : {"ftp.example.org", "ftp_host.example", "_ftp.example", "10.77.0.1", "a-b"}) {
        EXPECT_TRUE(IsPlainHostName(good)) << good;
    }
    for (const char* bad : {"", ".example", "-x", "user@host", "host:21", "a/b", "a b", "host\r"}) {
        EXPECT_FALSE(IsPlainHostName(bad)) << bad;
    }
}

TEST(FtpAddressTest, PortZeroIsFtpsOwnPort) {
    FtpLogin login;
    login.server = "ftp_host.example";
    login.port = 0;
    EXPECT_EQ(FtpUrl(login, "SERVER.TXT"), "ftp://ftp_host.example:21/SERVER.TXT");
    login.port = 2121;
    EXPECT_EQ(FtpUrl(login, "SERVER.TXT"), "ftp://ftp_host.example:2121/SERVER.TXT");
}

TEST(FtpLimitsTest, TheWholeBoundGrowsWithTheReportSoASlowLineMeetsIt) {
    // A line of 2 kbit/s (250 bytes a second) still gets every report through in time.
    for (const std::size_t size : {std::size_t{0}, std::size_t{21504}, std::size_t{1} << 20}) {
        EXPECT_GT(UploadTimeLimit(size), std::chrono::seconds(size / 250)) << size;
    }
}

// How the test server treats the data connection after it answered STOR with 150.
struct ServerPlay {
    std::string password = "s3cret";
    // Bytes read at a time, and the pause after each; 0 reads at once.
    std::size_t chunk = 0;
    std::chrono::milliseconds pause{0};
    // Stop reading (but keep the connection) after this many bytes; npos reads all.
    std::size_t stopAfter = std::string::npos;
    // Reset the data connection after stopAfter bytes instead of keeping it.
    bool reset = false;
    // The final answer and when it comes, counted from STOR; empty: never.
    std::string final = "226 Transfer complete.";
    std::chrono::milliseconds finalAt{0};
};

// One session of a small FTP server on 127.0.0.1, in a thread: log-in, active-mode STOR,
// then what the play says. What it stored is in `received` once it is done.
class TestServer {
public:
    explicit TestServer(ServerPlay play) : play_(std::move(play)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TestServer() {
        done_ = true;
        thread_.join();
        close(listener_);
    }

    std::uint16_t port = 0;
    std::string received;

private:
    // Waits for the socket for at most a slice, so that the end of the test ends the thread.
    bool Readable(int fd) {
        while (!done_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }

    bool ReadLine(int fd, std::string& line) {
        line.clear();
        char c = 0;
        while (Readable(fd) && read(fd, &c, 1) == 1) {
            if (c == '\n') return true;
            if (c != '\r') line += c;
        }
        return false;
    }

    static void Say(int fd, const std::string& text) {
        const std::string out = text + "\r\n";
        (void)!write(fd, out.data(), out.size());
    }

    // The client's address from EPRT |1|a.b.c.d|port| or PORT a,b,c,d,p1,p2.
    static sockaddr_in DataAddress(const std::string& command, const std::string& argument) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        if (command == "EPRT") {
            const char d = argument[0];
            const std::size_t a = argument.find(d, 1);
            const std::size_t b = argument.find(d, a + 1);
            const std::size_t c = argument.find(d, b + 1);
            inet_pton(AF_INET, argument.substr(a + 1, b - a - 1).c_str(), &to.sin_addr);
            to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(argument.substr(b + 1, c - b - 1))));
        } else {
            unsigned f[6] = {};
            std::sscanf(argument.c_str(), "%u,%u,%u,%u,%u,%u", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
            to.sin_addr.s_addr = htonl(f[0] << 24 | f[1] << 16 | f[2] << 8 | f[3]);
            to.sin_port = htons(static_cast<std::uint16_t>(f[4] * 256 + f[5]));
        }
        return to;
    }

    void Serve() {
        if (!Readable(listener_)) return;
        const int control = accept(listener_, nullptr, nullptr);
        Say(control, "220 test server");
        sockaddr_in dataTo{};
        std::string line;
        while (ReadLine(control, line)) {
            const std::string command = line.substr(0, line.find(' '));
            const std::string argument = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
            if (command == "USER") {
                Say(control, "331 Please specify the password.");
            } else if (command == "PASS") {
                Say(control, argument == play_.password ? "230 Login successful." : "530 Login incorrect.");
            } else if (command == "PWD") {
                Say(control, "257 \"/\"");
            } else if (command == "EPRT" || command == "PORT") {
                dataTo = DataAddress(command, argument);
                Say(control, "200 PORT command successful.");
            } else if (command == "TYPE") {
                Say(control, "200 Switching to Binary mode.");
            } else if (command == "STOR") {
                Store(control, dataTo);
            } else if (command == "QUIT") {
                Say(control, "221 Goodbye.");
                break;
            } else {
                Say(control, "502 Command not implemented.");
            }
        }
        close(control);
    }

    void Store(int control, const sockaddr_in& to) {
        const auto stor = std::chrono::steady_clock::now();
        const int data = socket(AF_INET, SOCK_STREAM, 0);
        if (play_.chunk != 0) {
            // A small window, so that reading slowly is acknowledging slowly.
            int size = 4096;
            setsockopt(data, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        if (connect(data, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            Say(control, "425 Can't open data connection.");
            close(data);
            return;
        }
        Say(control, "150 Ok to send data.");
        char buffer[65536];
        bool open = true;
        while (open && Readable(data)) {
            if (received.size() >= play_.stopAfter) break;
            std::size_t want = play_.chunk != 0 ? play_.chunk : sizeof buffer;
            if (play_.stopAfter != std::string::npos) want = std::min(want, play_.stopAfter - received.size());
            const ssize_t n = read(data, buffer, want);
            if (n <= 0) open = false;
            if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
            if (play_.pause.count() > 0) std::this_thread::sleep_for(play_.pause);
        }
        if (open && play_.reset) {
            linger hard{1, 0};
            setsockopt(data, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            close(data);
            return;
        }
        if (open) {
            // Stopped: keep everything as it is until the client gives up.
            while (!done_ && Readable(control)) {
                if (char c; read(control, &c, 1) <= 0) break;
            }
            close(data);
            return;
        }
        close(data);
        while (!done_ && std::chrono::steady_clock::now() - stor < play_.finalAt) std::this_thread::sleep_for(10ms);
        if (!play_.final.empty()) Say(control, play_.final);
    }

    ServerPlay play_;
    int listener_ = -1;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

std::string Report(std::size_t size) {
    std::string report;
    for (std::size_t i = 0; report.size() < size; ++i) report += "line " + std::to_string(i) + ": ausgef\xFChrt\r\n";
    report.resize(size);
    return report;
}

struct Upload {
    bool stored = false;
    std::string answer;
};

Upload UploadTo(TestServer& server, const std::string& report, const std::string& password = "s3cret",
                const UploadLimits& limits = {}) {
    FtpLogin login;
    login.server = "127.0.0.1";
    login.port = server.port;
    login.hasUser = true;
    login.user = "tess";
    login.hasPassword = true;
    login.password = password;
    Upload upload;
    upload.stored = FtpUpload(login, report, "SERVER.TXT", &upload.answer, {}, limits);
    return upload;
}

// The server takes the report at about 2 KB/s, as a 16 kbit/s line carries it, and answers 226
// 12 s after STOR: longer than any one answer may take, but the bytes were moving all along.
TEST(FtpUploadTest, ASlowUploadThatArrivedIsStored) {
    ServerPlay play;
    play.chunk = 1024;
    play.pause = 400ms;
    play.finalAt = 12s;
    TestServer server(play);
    const std::string report = Report(21504);
    const Upload upload = UploadTo(server, report);
    EXPECT_TRUE(upload.stored) << upload.answer;
    EXPECT_EQ(upload.answer, "226 Transfer complete.");
    EXPECT_TRUE(server.received == report);
}

TEST(FtpUploadTest, AFailureSaysWhatFailedHowFarItGotAndWhatTheServerSaidLast) {
    UploadLimits quick;
    quick.stall = 2s;
    const std::string report = Report(21504);
    struct Case {
        const char* what;
        ServerPlay play;
        std::string password;
        std::string reason;  // a pattern
    };
    ServerPlay stalls;
    stalls.chunk = 1024;
    stalls.stopAfter = 4096;
    ServerPlay silent;
    silent.final.clear();
    ServerPlay resets = stalls;
    resets.reset = true;
    ServerPlay refusesTheFile;
    refusesTheFile.final = "452 Insufficient storage space.";
    const Case cases[] = {
        {"a wrong password", {}, "wrong", "530 Login incorrect\\."},
        {"a server that stops reading", stalls, "s3cret",
         "stalled: nothing moved for 2 s, \\d+ of 21504 bytes through; "
         "the server's last answer: 150 Ok to send data\\."},
        {"no final answer", silent, "s3cret",
         "all 21504 bytes through, no answer to them within 2 s; the server's last answer: 150 Ok to send data\\."},
        {"a data connection reset", resets, "s3cret",
         "the connection broke \\(.+\\), \\d+ of 21504 bytes through; the server's last answer: 150 Ok to send data\\."},
        {"a refusal after the bytes", refusesTheFile, "s3cret", "452 Insufficient storage space\\."},
    };
    for (const Case& c : cases) {
        TestServer server(c.play);
        const Upload upload = UploadTo(server, report, c.password, quick);
        EXPECT_FALSE(upload.stored) << c.what;
        EXPECT_TRUE(std::regex_match(upload.answer, std::regex(c.reason))) << c.what << ": " << upload.answer;
        EXPECT_EQ(upload.answer.find("inet_ntop"), std::string::npos) << c.what << ": " << upload.answer;
    }
}

TEST(FtpUploadTest, NoServerIsNoConnection) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);  // a port nobody listens on
    FtpLogin login;
    login.server = "127.0.0.1";
    login.port = ntohs(address.sin_port);
    std::string answer;
    EXPECT_FALSE(FtpUpload(login, "report", "SERVER.TXT", &answer));
    EXPECT_EQ(answer, "no connection to the server (Couldn't connect to server)");
}

}  // namespace
}  // namespace tessarin::linux_platform
