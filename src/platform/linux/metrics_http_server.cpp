#include "platform/linux/metrics_http_server.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>

namespace tessarin::linux_platform {

namespace {

constexpr std::uint32_t kReadableMessage = kWmUser + 0x4D;  // the epoll descriptor has work
constexpr unsigned kMostConnections = 16;
// The library accepts a few more, so that it keeps accepting while the slot a newcomer takes is
// being given up (it stops listening once its own limit is reached).
constexpr unsigned kAcceptedConnections = kMostConnections + 16;
constexpr unsigned kMostConnectionsPerAddress = 4;
constexpr std::size_t kRequestMemory = 16 * 1024;  // the head of a request must fit
constexpr unsigned kIdleSeconds = 10;
// A request's head within this of the connection or of the last answer, however slowly it
// comes; the answer taken within this of the head. Prometheus asks in one packet and reads at once.
constexpr std::chrono::seconds kHeadTime{5};
constexpr std::chrono::seconds kAnswerTime{10};

using Clock = std::chrono::steady_clock;

// The HTTP library, loaded the first time metrics are asked for: linked, it would bring its TLS
// libraries into every run of the service, also those that serve no metrics. The header gives
// the types; the entries come from the library itself.
struct Microhttpd {
    decltype(&MHD_start_daemon) start_daemon = nullptr;
    decltype(&MHD_stop_daemon) stop_daemon = nullptr;
    decltype(&MHD_get_daemon_info) get_daemon_info = nullptr;
    decltype(&MHD_run) run = nullptr;
    decltype(&MHD_get_timeout) get_timeout = nullptr;
    decltype(&MHD_get_connection_info) get_connection_info = nullptr;
    decltype(&MHD_create_response_from_buffer) create_response_from_buffer = nullptr;
    decltype(&MHD_add_response_header) add_response_header = nullptr;
    decltype(&MHD_queue_response) queue_response = nullptr;
    decltype(&MHD_destroy_response) destroy_response = nullptr;
};

template <typename F>
bool Resolve(void* library, const char* name, F& entry) {
    entry = reinterpret_cast<F>(dlsym(library, name));
    return entry != nullptr;
}

const Microhttpd* LoadMicrohttpd() {
    static const Microhttpd* const loaded = []() -> const Microhttpd* {
        void* library = dlopen("libmicrohttpd.so.12", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static Microhttpd mhd;
        const bool complete = Resolve(library, "MHD_start_daemon", mhd.start_daemon) &&
                              Resolve(library, "MHD_stop_daemon", mhd.stop_daemon) &&
                              Resolve(library, "MHD_get_daemon_info", mhd.get_daemon_info) &&
                              Resolve(library, "MHD_run", mhd.run) &&
                              Resolve(library, "MHD_get_timeout", mhd.get_timeout) &&
                              Resolve(library, "MHD_get_connection_info", mhd.get_connection_info) &&
                              Resolve(library, "MHD_create_response_from_buffer", mhd.create_response_from_buffer) &&
                              Resolve(library, "MHD_add_response_header", mhd.add_response_header) &&
                              Resolve(library, "MHD_queue_response", mhd.queue_response) &&
                              Resolve(library, "MHD_destroy_response", mhd.destroy_response);
        return complete ? &mhd : nullptr;
    }();
    return loaded;
}

}  // namespace

// Each connection the library holds, from its start to its close, with what it is waiting for.
struct MetricsHttpServer::Connections {
    struct Slot {
        int fd = -1;
        Clock::time_point since;  // the connection's start, or the end of its last answer
        bool answering = false;   // its head is in, the answer is being sent
        bool cut = false;         // shut down here; the library closes it at its next pass
    };
    explicit Connections(const std::function<std::string()>& text) : text(text) {}

    // A slot's socket shut down: the library sees the end at its next pass and closes it.
    static void Cut(Slot& slot) {
        if (slot.cut) return;
        slot.cut = true;
        shutdown(slot.fd, SHUT_RDWR);
    }

    std::size_t Held() const {
        std::size_t held = 0;
        for (const Slot& slot : slots) held += slot.cut ? 0 : 1;
        return held;
    }

    // Over the limit: the connection that has waited longest for its head gives up its slot,
    // else the oldest answer still being taken; never the newcomer.
    void MakeRoom(const Slot& newcomer) {
        std::size_t held = Held();
        while (held > kMostConnections) {
            Slot* oldest = nullptr;
            for (Slot& slot : slots) {
                if (slot.cut || &slot == &newcomer) continue;
                const bool better = oldest == nullptr || (oldest->answering && !slot.answering) ||
                                    (oldest->answering == slot.answering && slot.since < oldest->since);
                if (better) oldest = &slot;
            }
            Cut(*oldest);
            --held;
        }
    }

    // Each connection past its request's time is cut.
    void CutLate(Clock::time_point now) {
        for (Slot& slot : slots) {
            if (now - slot.since >= (slot.answering ? kAnswerTime : kHeadTime)) Cut(slot);
        }
    }

    const std::function<std::string()>& text;
    std::list<Slot> slots;
};

namespace {

MetricsHttpServer::Connections::Slot* SlotOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        LoadMicrohttpd()->get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info == nullptr ? nullptr : static_cast<MetricsHttpServer::Connections::Slot*>(info->socket_context);
}

void NotifyConnection(void* server, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code) {
    auto& connections = *static_cast<MetricsHttpServer::Connections*>(server);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info = LoadMicrohttpd()->get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        connections.slots.push_back({info == nullptr ? -1 : info->connect_fd, Clock::now(), false, false});
        *context = &connections.slots.back();
        if (connections.slots.back().fd < 0) MetricsHttpServer::Connections::Cut(connections.slots.back());
        connections.MakeRoom(connections.slots.back());
        return;
    }
    for (auto it = connections.slots.begin(); it != connections.slots.end(); ++it) {
        if (&*it == *context) {
            connections.slots.erase(it);
            break;
        }
    }
    *context = nullptr;
}

// The answer sent (or given up): a connection kept open waits for its next head from now.
void RequestCompleted(void*, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
    if (MetricsHttpServer::Connections::Slot* slot = SlotOf(connection)) {
        slot->answering = false;
        slot->since = Clock::now();
    }
}

MHD_Result Handle(void* server, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, std::size_t*, void**) {
    const auto& connections = *static_cast<const MetricsHttpServer::Connections*>(server);
    if (MetricsHttpServer::Connections::Slot* slot = SlotOf(connection)) {
        slot->answering = true;
        slot->since = Clock::now();
    }
    const MetricsHttpServer::Answer answer = MetricsHttpServer::AnswerFor(method, url, connections.text);
    const Microhttpd& mhd = *LoadMicrohttpd();  // loaded, or no daemon would call this
    MHD_Response* response =
        mhd.create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    mhd.add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                            answer.status == MHD_HTTP_OK ? kMetricsContentType : "text/plain; charset=utf-8");
    if (answer.status == MHD_HTTP_METHOD_NOT_ALLOWED) mhd.add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET");
    // Answered before any body is read; the connection is not kept for a body that may follow.
    const MHD_Result queued = mhd.queue_response(connection, answer.status, response);
    mhd.destroy_response(response);
    return queued;
}

}  // namespace

MetricsHttpServer::Answer MetricsHttpServer::AnswerFor(const std::string& method, const std::string& url,
                                                       const std::function<std::string()>& text) {
    if (url != "/metrics") return {MHD_HTTP_NOT_FOUND, "Only /metrics is served here.\n"};
    if (method != "GET") return {MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET is answered.\n"};
    return {MHD_HTTP_OK, text()};
}

MetricsHttpServer::MetricsHttpServer(Toolkit& toolkit, ReadNotifier& notifier, std::function<std::string()> text)
    : toolkit_(toolkit), notifier_(notifier), text_(std::move(text)), connections_(std::make_unique<Connections>(text_)) {}

MetricsHttpServer::~MetricsHttpServer() {
    if (epollFd_ >= 0) notifier_.Unwatch(epollFd_);
    if (window_ != 0) toolkit_.DeallocateHWnd(window_);
    if (daemon_ != nullptr) LoadMicrohttpd()->stop_daemon(daemon_);
}

bool MetricsHttpServer::Start(const std::string& address, std::uint16_t port, std::string& reason) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        reason = "'" + address + "' is no IPv4 address";
        return false;
    }
    const Microhttpd* mhd = LoadMicrohttpd();
    if (mhd == nullptr) {
        reason = "libmicrohttpd cannot be loaded (Debian package libmicrohttpd12)";
        return false;
    }
    // Without MHD_USE_ERROR_LOG: the library writes nothing of its own to standard error.
    daemon_ = mhd->start_daemon(MHD_USE_EPOLL, port, nullptr, nullptr, &Handle, connections_.get(),
                               MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&where),
                               MHD_OPTION_CONNECTION_LIMIT, kAcceptedConnections,
                               MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMostConnectionsPerAddress,
                               MHD_OPTION_CONNECTION_MEMORY_LIMIT, kRequestMemory,
                               MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
                               MHD_OPTION_NOTIFY_CONNECTION, &NotifyConnection, connections_.get(),
                               MHD_OPTION_NOTIFY_COMPLETED, &RequestCompleted, nullptr,
                               MHD_OPTION_END);
    if (daemon_ == nullptr) {
        const int error = errno;
        reason = "cannot listen on " + address + ":" + std::to_string(port) +
                 (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string());
        return false;
    }
    const MHD_DaemonInfo* info = mhd->get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
    if (info == nullptr) {
        reason = "the HTTP library gives no descriptor to watch";
        mhd->stop_daemon(daemon_);
        daemon_ = nullptr;
        return false;
    }
    epollFd_ = info->epoll_fd;
    window_ = toolkit_.AllocateHWnd([this](Message& message) {
        if (message.msg != kReadableMessage) return;
        Serve();
        notifier_.Rearm(epollFd_);
    });
    notifier_.WatchReadable(epollFd_, window_, kReadableMessage);
    return true;
}

std::uint16_t MetricsHttpServer::Port() const {
    if (daemon_ == nullptr) return 0;
    const MHD_DaemonInfo* info = LoadMicrohttpd()->get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    return info == nullptr ? 0 : info->port;
}

std::size_t MetricsHttpServer::Held() const {
    return connections_->Held();
}

void MetricsHttpServer::Serve() {
    if (daemon_ == nullptr) return;
    // The library's epoll is edge-triggered inside: what a pass made ready (a request that came
    // with its connection, an answer to write) does not wake the descriptor again, so passes
    // follow while it says more is due at once. A few at most: the loop is never held long.
    const Microhttpd& mhd = *LoadMicrohttpd();
    connections_->CutLate(Clock::now());
    for (int pass = 0; pass < 8; ++pass) {
        mhd.run(daemon_);
        MHD_UNSIGNED_LONG_LONG due = 0;
        if (mhd.get_timeout(daemon_, &due) != MHD_YES || due != 0) break;
    }
}

}  // namespace tessarin::linux_platform
