#include "platform/linux/ftp_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/linux/linux_sockets.h"

namespace tessarin::linux_platform {

namespace {

// Long enough for a slow line, short enough that the route to the server is back soon.
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kResponseTimeoutSeconds = 10;
constexpr long kStallSeconds = 10;
constexpr long kTransferTimeoutSeconds = 60;

// libcurl and the TLS and Kerberos libraries it pulls in are loaded only when an upload runs,
// so that a program that links this file but never uploads (the long-lived programs, which
// upload through the helper of ftp_upload_helper.h) never maps them.
struct Curl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_escape) easy_escape = nullptr;
    decltype(&curl_free) free = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// Keeps the last line the server answered on the control connection.
std::size_t KeepLastAnswer(char* data, std::size_t size, std::size_t count, void* user) {
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) *static_cast<std::string*>(user) = line;
    return size * count;
}

// The report, handed to libcurl from memory as it asks for it.
struct Source {
    const std::string* bytes = nullptr;
    std::size_t sent = 0;
};

std::size_t ReadSource(char* buffer, std::size_t size, std::size_t count, void* user) {
    Source& source = *static_cast<Source*>(user);
    const std::size_t rest = source.bytes->size() - source.sent;
    const std::size_t n = std::min(rest, size * count);
    std::memcpy(buffer, source.bytes->data() + source.sent, n);
    source.sent += n;
    return n;
}

// Who may open the data connection: in active mode anyone who reaches the port first would
// otherwise be handed the report.
struct DataPeer {
    std::uint32_t server = 0;  // network order
    bool refused = false;
    std::string stranger;  // the address refused, for the log
};

int CheckSocket(void* user, curl_socket_t socket, curlsocktype purpose) {
    if (purpose != CURLSOCKTYPE_ACCEPT) return CURL_SOCKOPT_OK;
    DataPeer& peer = *static_cast<DataPeer*>(user);
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&from), &length) == 0 && IsFromServer(from, peer.server)) {
        return CURL_SOCKOPT_OK;
    }
    // libcurl closes it and ends the transfer (CURLE_ABORTED_BY_CALLBACK); the next
    // (re)connection uploads again.
    peer.refused = true;
    char text[INET6_ADDRSTRLEN] = "an unknown address";
    if (from.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(from).sin_addr, text, sizeof text);
    } else if (from.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(from).sin6_addr, text, sizeof text);
    }
    peer.stranger = text;
    return CURL_SOCKOPT_ERROR;
}

template <typename F>
bool Resolve(void* library, const char* name, F& entry) {
    entry = reinterpret_cast<F>(dlsym(library, name));
    return entry != nullptr;
}

const Curl* LoadCurl() {
    static const Curl* const loaded = []() -> const Curl* {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static Curl curl;
        const bool complete = Resolve(library, "curl_global_init", curl.global_init) &&
                              Resolve(library, "curl_easy_init", curl.easy_init) &&
                              Resolve(library, "curl_easy_setopt", curl.easy_setopt) &&
                              Resolve(library, "curl_multi_init", curl.multi_init) &&
                              Resolve(library, "curl_multi_add_handle", curl.multi_add_handle) &&
                              Resolve(library, "curl_multi_remove_handle", curl.multi_remove_handle) &&
                              Resolve(library, "curl_multi_perform", curl.multi_perform) &&
                              Resolve(library, "curl_multi_poll", curl.multi_poll) &&
                              Resolve(library, "curl_multi_info_read", curl.multi_info_read) &&
                              Resolve(library, "curl_multi_cleanup", curl.multi_cleanup) &&
                              Resolve(library, "curl_easy_cleanup", curl.easy_cleanup) &&
                              Resolve(library, "curl_easy_escape", curl.easy_escape) &&
                              Resolve(library, "curl_free", curl.free) &&
                              Resolve(library, "curl_slist_append", curl.slist_append) &&
                              Resolve(library, "curl_slist_free_all", curl.slist_free_all);
        if (!complete || curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &curl;
    }();
    return loaded;
}

// Runs the transfer in slices of a few milliseconds with the window alive between them; the
// easy handle's own time-outs still bound it. CURLE_ABORTED_BY_CALLBACK when a close
// abandoned it.
CURLcode Transfer(const Curl& lib, CURL* curl, const WaitPump& pump) {
    CURLM* multi = lib.multi_init();
    if (multi == nullptr) return CURLE_FAILED_INIT;
    if (lib.multi_add_handle(multi, curl) != CURLM_OK) {
        lib.multi_cleanup(multi);
        return CURLE_FAILED_INIT;
    }
    const int slice = static_cast<int>(WaitPump::kSlice.count());
    CURLcode outcome = CURLE_FAILED_INIT;
    bool running = true;
    while (running) {
        int active = 0;
        if (lib.multi_perform(multi, &active) != CURLM_OK) break;
        if (active == 0) {
            int queued = 0;
            while (const CURLMsg* message = lib.multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
                    outcome = message->data.result;
                }
            }
            break;
        }
        if (lib.multi_poll(multi, nullptr, 0, slice, nullptr) != CURLM_OK) break;
        running = pump.KeepWaiting();  // a close abandons the transfer
        if (!running) outcome = CURLE_ABORTED_BY_CALLBACK;
    }
    lib.multi_remove_handle(multi, curl);
    lib.multi_cleanup(multi);
    return outcome;
}

}  // namespace

bool IsPlainHostName(const std::string& server) {
    if (server.empty() || server.size() > 253 || server[0] == '.' || server[0] == '-') return false;
    for (const char c : server) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        if (!plain) return false;
    }
    return true;
}

std::string FtpUrl(const FtpLogin& login, const std::string& escapedRemoteName) {
    const unsigned port = login.port == 0 ? 21u : login.port;
    return "ftp://" + login.server + ":" + std::to_string(port) + "/" + escapedRemoteName;
}

bool IsFromServer(const sockaddr_storage& peer, std::uint32_t server) {
    return peer.ss_family == AF_INET && reinterpret_cast<const sockaddr_in&>(peer).sin_addr.s_addr == server;
}

bool FtpUpload(const FtpLogin& login, const std::string& bytes, const std::string& remoteName,
               std::string* answer, const WaitPump& pump) {
    std::string unused;
    std::string& told = answer != nullptr ? *answer : unused;
    told.clear();
    if (!IsPlainHostName(login.server)) {
        told = "not a plain host name";
        return false;
    }
    if (remoteName.empty() || pump.Closing()) return false;

    const Curl* lib = LoadCurl();
    CURL* curl = lib != nullptr ? lib->easy_init() : nullptr;
    if (curl == nullptr) {
        told = "libcurl cannot be loaded";
        return false;
    }
    char* escaped = lib->easy_escape(curl, remoteName.data(), static_cast<int>(remoteName.size()));
    const std::string url = FtpUrl(login, escaped != nullptr ? escaped : "");
    lib->free(escaped);
    // The IPv4 address the route step resolved the name to (the same resolver, the first
    // answer), never another: libcurl would resolve the name anew and might take an IPv6
    // address, past the IPv4 host route taken out for the upload.
    curl_slist* pinned = nullptr;
    DataPeer peer;
    in_addr dotted{};
    if (inet_pton(AF_INET, login.server.c_str(), &dotted) == 1) {
        peer.server = dotted.s_addr;
    } else {
        const std::vector<std::uint32_t> addresses = ResolveIPv4(login.server, pump);
        if (addresses.empty()) {
            lib->easy_cleanup(curl);
            told = login.server + ": no IPv4 address";
            return false;
        }
        char text[INET_ADDRSTRLEN] = {};
        in_addr first{};
        first.s_addr = addresses.front();
        peer.server = first.s_addr;
        inet_ntop(AF_INET, &first, text, sizeof text);
        const std::string entry = login.server + ":" + std::to_string(login.port == 0 ? 21 : login.port) + ":" + text;
        pinned = lib->slist_append(nullptr, entry.c_str());
        if (pinned == nullptr) {
            lib->easy_cleanup(curl);
            return false;
        }
    }
    const auto set = lib->easy_setopt;

    Source source{&bytes, 0};
    set(curl, CURLOPT_URL, url.c_str());
    set(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    set(curl, CURLOPT_UPLOAD, 1L);
    set(curl, CURLOPT_READFUNCTION, ReadSource);
    set(curl, CURLOPT_READDATA, &source);
    set(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    set(curl, CURLOPT_TRANSFERTEXT, 0L);  // binary
    set(curl, CURLOPT_FTPPORT, "-");      // active mode, from the control address
    // The data connection is taken only from the server's address (libcurl hands the accepted
    // socket to this callback before it sends anything on it).
    set(curl, CURLOPT_SOCKOPTFUNCTION, CheckSocket);
    set(curl, CURLOPT_SOCKOPTDATA, &peer);
    // Given as options, never spliced into the address; absent ones log in anonymously.
    if (login.hasUser) set(curl, CURLOPT_USERNAME, login.user.c_str());
    if (login.hasPassword) set(curl, CURLOPT_PASSWORD, login.password.c_str());
    set(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    set(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutSeconds);
    set(curl, CURLOPT_ACCEPTTIMEOUT_MS, kResponseTimeoutSeconds * 1000);
    set(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    set(curl, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
    set(curl, CURLOPT_NOSIGNAL, 1L);
    // Direct, as the session is opened: a proxy named in the environment (ftp_proxy,
    // all_proxy) would get the password and the report instead of the server.
    set(curl, CURLOPT_PROXY, "");
    set(curl, CURLOPT_NOPROXY, "*");

    if (pinned != nullptr) set(curl, CURLOPT_RESOLVE, pinned);
    set(curl, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));

    std::string lastAnswer;
    char reason[CURL_ERROR_SIZE] = "";
    set(curl, CURLOPT_HEADERFUNCTION, KeepLastAnswer);
    set(curl, CURLOPT_HEADERDATA, &lastAnswer);
    set(curl, CURLOPT_ERRORBUFFER, reason);

    const CURLcode result = Transfer(*lib, curl, pump);
    const bool stored = result == CURLE_OK;
    // Taken before the clean-up, whose QUIT would bring in the server's good-bye.
    const bool refused = !lastAnswer.empty() && (lastAnswer[0] == '4' || lastAnswer[0] == '5');
    if (peer.refused) {
        told = "data connection from " + peer.stranger + " refused: not the server";
    } else if (result == CURLE_ABORTED_BY_CALLBACK) {
        told = "abandoned at the close";
    } else {
        told = stored || refused || reason[0] == '\0' ? lastAnswer : std::string(reason);
    }
    lib->easy_cleanup(curl);
    if (pinned != nullptr) lib->slist_free_all(pinned);
    return stored;
}

}  // namespace tessarin::linux_platform
