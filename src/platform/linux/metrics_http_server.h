#pragma once
// The metrics over HTTP, for Prometheus: libmicrohttpd on one IPv4 address and port, run on the
// loop's thread (no thread of its own: its epoll descriptor is watched by the toolkit like the
// sockets, and Serve does what is due), so the text is made where the monitor's figures live,
// without a lock.
//
// It answers GET /metrics with the text and nothing else: another path is 404, another method
// 405 (a request's body is never read). Requests are bounded: a few connections at a time (and
// fewer from one address), a small memory budget for each request's head, and a time for the
// whole of each request: its head must have come within a few seconds of the connection (or of
// the last answer on a connection kept open), however it trickles in, and the answer must be
// taken within a few more. When every slot is taken, a new connection takes the slot of the
// one that has waited longest for its head: clients that hold slots without asking anything
// cannot keep another client's scrape out.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/toolkit.h"

struct MHD_Daemon;

namespace tessarin::linux_platform {

// The media type of Prometheus' text exposition format, which the body is in.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

class MetricsHttpServer {
public:
    // `text` is asked for the body of each answer. The toolkit and the notifier must outlive
    // the server.
    MetricsHttpServer(Toolkit& toolkit, ReadNotifier& notifier, std::function<std::string()> text);
    ~MetricsHttpServer();
    MetricsHttpServer(const MetricsHttpServer&) = delete;
    MetricsHttpServer& operator=(const MetricsHttpServer&) = delete;

    // Listens on `address` (dotted IPv4) and `port` (0: one the kernel picks); false with
    // `reason` when it cannot.
    bool Start(const std::string& address, std::uint16_t port, std::string& reason);
    // The port it listens on; 0 before a successful Start.
    std::uint16_t Port() const;
    // The connections that hold a slot now (those cut but not yet closed not counted).
    std::size_t Held() const;
    // Handles what is pending (new requests, answers to send, connections timed out or past
    // their request's time); never waits. Also called for each readiness notice; call it at
    // least once a second besides, so a connection that sends nothing is cut on time.
    void Serve();

    // The answer for one request, as the server gives it: the status, and the body for 200.
    struct Answer {
        unsigned status;
        std::string body;
    };
    static Answer AnswerFor(const std::string& method, const std::string& url, const std::function<std::string()>& text);

    // The slots and the times (metrics_http_server.cpp).
    struct Connections;

private:
    Toolkit& toolkit_;
    ReadNotifier& notifier_;
    std::function<std::string()> text_;
    std::unique_ptr<Connections> connections_;
    MHD_Daemon* daemon_ = nullptr;
    int epollFd_ = -1;
    WindowHandle window_ = 0;
};

}  // namespace tessarin::linux_platform
