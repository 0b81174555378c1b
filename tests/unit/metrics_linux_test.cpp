// The Linux parts of the service's outputs that need no network but loopback: which requests
// the metrics server answers and whom it serves while others hold its slots, the public file
// replaced in one step, the probe of a running copy's lock and the status file's read.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/console_toolkit.h"
#include "platform/linux/instance_probe.h"
#include "platform/linux/metrics_http_server.h"
#include "platform/linux/public_file.h"

namespace tessarin {
namespace {

struct TempFolder {
    TempFolder() {
        char name[] = "/tmp/tessarin-metrics-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(MetricsHttpServer, OnlyGetOfMetricsIsAnswered) {
    const auto text = [] { return std::string("tessarin_connected 1\n"); };
    const struct {
        const char* method;
        const char* url;
        unsigned status;
    } rows[] = {
        {"GET", "/metrics", 200}, {"HEAD", "/metrics", 405},  {"POST", "/metrics", 405}, {"PUT", "/metrics", 405},
        {"GET", "/", 404},        {"GET", "/metrics/", 404}, {"GET", "/metricsx", 404}, {"DELETE", "/x", 404},
    };
    for (const auto& row : rows) {
        const auto answer = linux_platform::MetricsHttpServer::AnswerFor(row.method, row.url, text);
        EXPECT_EQ(answer.status, row.status) << row.method << " " << row.url;
        EXPECT_EQ(answer.body == "tessarin_connected 1\n", row.status == 200) << row.method << " " << row.url;
    }
}

// ---- the metrics server on loopback, against clients that hold its slots -----------------

class QuietLog : public EventLog {
public:
    using EventLog::Write;
    void Write(const std::string&, LogLevel) override {}
};

// A TCP connection to the server from a loopback address of its own (127.0.0.x); -1 when none.
int ConnectFrom(const std::string& from, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes, waiting at most `seconds` for each part.
std::string ReadToEnd(int fd, int seconds) {
    timeval limit{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string all;
    char buffer[4096];
    while (true) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return all;
        all.append(buffer, static_cast<std::size_t>(n));
    }
}

// The server on the test's thread, on the console loop, as in the headless program; `clients`
// on a thread of their own. Answers once the clients are done (or the bound has passed).
struct LoopbackServer {
    LoopbackServer() : toolkit(log), server(toolkit, toolkit, [] { return std::string("tessarin_connected 1\n"); }) {
        std::string reason;
        started = server.Start("127.0.0.1", 0, reason);
        EXPECT_TRUE(started) << reason;
    }
    // Runs the loop until `done` holds, at most `seconds`; answers whether it came to hold.
    bool RunUntil(const std::function<bool()>& done, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            toolkit.WaitForMessages(20);
            server.Serve();  // what the service's heartbeat does
        }
        return true;
    }
    QuietLog log;
    console::ConsoleToolkit toolkit;
    linux_platform::MetricsHttpServer server;
    bool started = false;
};

// Clients that open connections from five addresses and send their heads a byte at a time,
// never the end, as fast as keeps each connection from being idle; a connection the server
// cuts is opened again at once.
struct Drippers {
    Drippers(std::uint16_t port, int count) : port(port) {
        for (int i = 0; i < count; ++i) fds.push_back(-1);
        worker = std::thread([this] { Run(); });
    }
    ~Drippers() {
        stop = true;
        worker.join();
        for (const int fd : fds) {
            if (fd >= 0) close(fd);
        }
    }
    void Run() {
        static const std::string head = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        std::vector<std::size_t> sent(fds.size(), 0);
        while (!stop) {
            for (std::size_t i = 0; i < fds.size(); ++i) {
                const std::string from = "127.0.0." + std::to_string(2 + i % 5);
                if (fds[i] < 0) {
                    fds[i] = ConnectFrom(from, port);
                    sent[i] = 0;
                    if (fds[i] >= 0) ++connections;
                }
                if (fds[i] < 0) continue;
                const char byte = sent[i] < head.size() ? head[sent[i]] : 'x';
                if (send(fds[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
                    close(fds[i]);
                    fds[i] = -1;
                    ++cut;
                    continue;
                }
                ++sent[i];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    std::uint16_t port;
    std::vector<int> fds;
    std::atomic<bool> stop{false};
    std::atomic<int> connections{0}, cut{0};
    std::thread worker;
};

TEST(MetricsHttpServer, AScrapeIsAnsweredWhileTwentyDripFeedingConnectionsAreOpen) {
    LoopbackServer loop;
    ASSERT_TRUE(loop.started);
    Drippers drippers(loop.server.Port(), 20);
    // Every slot taken by them (the library lets four in from each of the five addresses).
    ASSERT_TRUE(loop.RunUntil([&] { return drippers.connections >= 20 && loop.server.Held() >= 16; }, 20))
        << drippers.connections << " connections, " << loop.server.Held() << " held";
    // A scrape from another address, three times over, each answered within 2 s.
    for (int scrape = 0; scrape < 3; ++scrape) {
        std::string answer;
        std::atomic<bool> done{false};
        std::thread client([&] {
            const int fd = ConnectFrom("127.0.0.9", loop.server.Port());
            if (fd >= 0) {
                const std::string request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
                send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                answer = ReadToEnd(fd, 2);
                close(fd);
            }
            done = true;
        });
        EXPECT_TRUE(loop.RunUntil([&] { return done.load(); }, 10));
        client.join();
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << scrape << ": " << answer;
        EXPECT_NE(answer.find("\r\n\r\ntessarin_connected 1\n"), std::string::npos) << scrape << ": " << answer;
    }
    EXPECT_LE(loop.server.Held(), 16u);
}

TEST(MetricsHttpServer, AHeadThatTricklesInIsCutWhenItsTimeIsUp) {
    LoopbackServer loop;
    ASSERT_TRUE(loop.started);
    // One client alone, no other asking for its slot: a byte every half second is never
    // idle, but its head never ends.
    Drippers dripper(loop.server.Port(), 1);
    EXPECT_TRUE(loop.RunUntil([&] { return dripper.cut >= 1; }, 30)) << "never cut";
    // A head that comes whole is still answered.
    std::string answer;
    std::atomic<bool> done{false};
    std::thread client([&] {
        const int fd = ConnectFrom("127.0.0.9", loop.server.Port());
        if (fd >= 0) {
            const std::string request = "GET /metrics HTTP/1.0\r\n\r\n";
            send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            answer = ReadToEnd(fd, 5);
            close(fd);
        }
        done = true;
    });
    EXPECT_TRUE(loop.RunUntil([&] { return done.load(); }, 10));
    client.join();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
}

TEST(PublicFile, TheFileIsReplacedWholeAndReadableByAll) {
    TempFolder folder;
    const std::string path = folder.path + "/tessarin.prom";
    const mode_t before = umask(077);
    std::string reason;
    ASSERT_TRUE(linux_platform::ReplacePublicFile(path, "first\n", reason)) << reason;
    ASSERT_TRUE(linux_platform::ReplacePublicFile(path, "second\n", reason)) << reason;
    umask(before);
    EXPECT_EQ(Read(path), "second\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // Nothing left beside it (the collector would read a stray .prom file too).
    EXPECT_EQ(std::system(("test $(ls -A '" + folder.path + "' | wc -l) -eq 1").c_str()), 0);
    // A folder that is not there: the reason, no file.
    EXPECT_FALSE(linux_platform::ReplacePublicFile(folder.path + "/none/t.prom", "x", reason));
    EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;
}

TEST(InstanceProbe, AnFlockOnTheFileIsSeenAndGoneWithItsHolder) {
    TempFolder folder;
    const std::string path = folder.path + "/Internet Tessarin V2.0.lock";
    EXPECT_FALSE(linux_platform::FlockHeld(path));  // no file
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(linux_platform::FlockHeld(path));
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(linux_platform::FlockHeld(path));
    // The probe took nothing: the lock is still to be had by its holder alone.
    const int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
    close(fd);
    EXPECT_FALSE(linux_platform::FlockHeld(path));
}

TEST(InstanceProbe, OnlyARegularFileOfAStatusFilesSizeIsRead) {
    TempFolder folder;
    const std::string path = folder.path + "/tessarin.status";
    std::string text, problem;
    EXPECT_FALSE(linux_platform::ReadStatusFile(path, text, problem));  // none
    EXPECT_EQ(problem, "");
    std::ofstream(path) << "connected=1\n";
    EXPECT_TRUE(linux_platform::ReadStatusFile(path, text, problem));
    EXPECT_EQ(text, "connected=1\n");
    EXPECT_EQ(problem, "");
    // A FIFO in its place, with no writer: told at once, not waited on.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_TRUE(linux_platform::ReadStatusFile(path, text, problem));
    EXPECT_EQ(problem, path + ": not a regular file");
    const std::string folderPath = folder.path + "/folder";
    ASSERT_EQ(mkdir(folderPath.c_str(), 0700), 0);
    problem.clear();
    EXPECT_TRUE(linux_platform::ReadStatusFile(folderPath, text, problem));
    EXPECT_EQ(problem, folderPath + ": not a regular file");
    problem.clear();
    EXPECT_TRUE(linux_platform::ReadStatusFile("/dev/zero", text, problem));
    EXPECT_EQ(problem, "/dev/zero: not a regular file");
    // A symbolic link is not followed; a file too large is not read.
    const std::string link = folder.path + "/link", large = folder.path + "/large";
    std::ofstream(large) << std::string(linux_platform::kMostStatusFileBytes + 1, 'x');
    ASSERT_EQ(symlink(large.c_str(), link.c_str()), 0);
    problem.clear();
    EXPECT_TRUE(linux_platform::ReadStatusFile(link, text, problem));
    EXPECT_NE(problem.find("Too many levels of symbolic links"), std::string::npos) << problem;
    problem.clear();
    EXPECT_TRUE(linux_platform::ReadStatusFile(large, text, problem));
    EXPECT_EQ(problem, large + ": too large for a status file");
}

TEST(InstanceProbe, TheKernelsLockTableIsReadByDeviceAndInode) {
    const std::string table =
        "1: POSIX  ADVISORY  WRITE 100 08:01:1234 0 EOF\n"
        "2: FLOCK  ADVISORY  WRITE 200 103:02:5678 0 EOF\n"
        "2: -> FLOCK  ADVISORY  WRITE 201 08:01:9999 0 EOF\n";
    EXPECT_TRUE(linux_platform::LocksHoldFlockOn(table, makedev(0x103, 0x02), 5678));
    EXPECT_FALSE(linux_platform::LocksHoldFlockOn(table, makedev(0x103, 0x03), 5678));  // another device
    EXPECT_FALSE(linux_platform::LocksHoldFlockOn(table, makedev(8, 1), 1234));         // a POSIX lock
    EXPECT_FALSE(linux_platform::LocksHoldFlockOn(table, makedev(8, 1), 9999));         // a waiter holds nothing
}

}  // namespace
}  // namespace tessarin
