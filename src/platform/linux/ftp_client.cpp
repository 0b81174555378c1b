#include "platform/linux/ftp_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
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

// libcurl and the TLS and Kerberos libraries it pulls in would take about 5 MiB from the
// start, for an upload that happens only on a (re)connection: they are loaded on the first
// upload instead, and stay.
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

bool FtpUpload(const FtpLogin& login, const std::string& localFile, const std::string& remoteName,
               std::string* answer, const WaitPump& pump) {
    std::string unused;
    std::string& told = answer != nullptr ? *answer : unused;
    told.clear();
    if (!IsPlainHostName(login.server)) {
        told = "not a plain host name";
        return false;
    }
    if (remoteName.empty() || pump.Closing()) return false;
    std::FILE* file = std::fopen(localFile.c_str(), "rbe");
    if (file == nullptr) {
        told = localFile + ": " + std::strerror(errno);
        return false;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::rewind(file);

    const Curl* lib = LoadCurl();
    CURL* curl = lib != nullptr ? lib->easy_init() : nullptr;
    if (curl == nullptr) {
        std::fclose(file);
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
    in_addr dotted{};
    if (inet_pton(AF_INET, login.server.c_str(), &dotted) != 1) {
        const std::vector<std::uint32_t> addresses = ResolveIPv4(login.server, pump);
        if (addresses.empty()) {
            lib->easy_cleanup(curl);
            std::fclose(file);
            told = login.server + ": no IPv4 address";
            return false;
        }
        char text[INET_ADDRSTRLEN] = {};
        in_addr first{};
        first.s_addr = addresses.front();
        inet_ntop(AF_INET, &first, text, sizeof text);
        const std::string entry = login.server + ":" + std::to_string(login.port == 0 ? 21 : login.port) + ":" + text;
        pinned = lib->slist_append(nullptr, entry.c_str());
        if (pinned == nullptr) {
            lib->easy_cleanup(curl);
            std::fclose(file);
            return false;
        }
    }
    const auto set = lib->easy_setopt;

    set(curl, CURLOPT_URL, url.c_str());
    set(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    set(curl, CURLOPT_UPLOAD, 1L);
    set(curl, CURLOPT_READDATA, file);
    if (size >= 0) set(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    set(curl, CURLOPT_TRANSFERTEXT, 0L);  // binary
    set(curl, CURLOPT_FTPPORT, "-");      // active mode, from the control address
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
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        told = "abandoned at the close";
    } else {
        told = stored || refused || reason[0] == '\0' ? lastAnswer : std::string(reason);
    }
    lib->easy_cleanup(curl);
    if (pinned != nullptr) lib->slist_free_all(pinned);
    std::fclose(file);
    return stored;
}

}  // namespace tessarin::linux_platform
