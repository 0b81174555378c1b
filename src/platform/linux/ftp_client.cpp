#include "platform/linux/ftp_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <linux/tcp.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/linux/linux_sockets.h"

namespace tessarin::linux_platform {

namespace {

// The bound for the whole upload: this much for the connection, the log-in and the answers,
// and the bytes at the slowest line that still counts as one.
constexpr std::chrono::seconds kSetUpAllowance{60};
constexpr std::size_t kSlowestLineBytesPerSecond = 250;  // 2 kbit/s

// libcurl and the TLS and Kerberos libraries it pulls in are loaded only when an upload runs,
// so that a program that links this file but never uploads (the long-lived programs, which
// upload through the helper of ftp_upload_helper.h) never maps them.
struct Curl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_pause) easy_pause = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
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

using Clock = std::chrono::steady_clock;

// One upload as its callbacks and the transfer loop see it.
struct Upload {
    const std::string* bytes = nullptr;
    std::size_t handed = 0;  // given to libcurl so far
    // The end of the data is given only once the server acknowledged every byte; until then
    // the read is paused.
    bool paused = false;
    bool drained = false;
    bool endGiven = false;

    std::uint32_t server = 0;  // network order
    bool strangerRefused = false;
    std::string stranger;  // the address refused, for the log

    int dataSocket = -1;  // the data connection, once the server opened it
    std::uint64_t ackedAtOpen = 0;
    std::size_t through = 0;
    Clock::time_point lastMove{};

    std::string lastAnswer;
};

// Keeps the last line the server answered on the control connection.
std::size_t KeepLastAnswer(char* data, std::size_t size, std::size_t count, void* user) {
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) static_cast<Upload*>(user)->lastAnswer = line;
    return size * count;
}

// The report, handed to libcurl from memory as it asks for it.
std::size_t ReadSource(char* buffer, std::size_t size, std::size_t count, void* user) {
    Upload& upload = *static_cast<Upload*>(user);
    const std::size_t rest = upload.bytes->size() - upload.handed;
    if (rest > 0) {
        const std::size_t n = std::min(rest, size * count);
        std::memcpy(buffer, upload.bytes->data() + upload.handed, n);
        upload.handed += n;
        return n;
    }
    // The end closes the data connection, and from then on libcurl waits for the final answer
    // with the answer time-out: on a slow line the bytes queued in the kernel would still be
    // on their way. So the end waits until the server has acknowledged them all.
    if (!upload.drained && upload.dataSocket >= 0) {
        upload.paused = true;
        return CURL_READFUNC_PAUSE;
    }
    upload.endGiven = true;
    return 0;
}

// What the server has acknowledged on the data connection (the kernel's count), and whether
// the connection is gone (reset by the server, or given up by the kernel).
bool AckedBytes(int socket, std::uint64_t& acked, bool* gone = nullptr) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
        return false;
    }
    acked = info.tcpi_bytes_acked;
    constexpr std::uint8_t kClosed = 7;  // the kernel's TCP_CLOSE
    if (gone != nullptr) *gone = info.tcpi_state == kClosed;
    return true;
}

// Who may open the data connection: in active mode anyone who reaches the port first would
// otherwise be handed the report.
int CheckSocket(void* user, curl_socket_t socket, curlsocktype purpose) {
    if (purpose != CURLSOCKTYPE_ACCEPT) return CURL_SOCKOPT_OK;
    Upload& upload = *static_cast<Upload*>(user);
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&from), &length) == 0 && IsFromServer(from, upload.server)) {
        upload.dataSocket = socket;
        AckedBytes(socket, upload.ackedAtOpen);
        upload.lastMove = Clock::now();
        return CURL_SOCKOPT_OK;
    }
    // libcurl closes it and ends the transfer (CURLE_ABORTED_BY_CALLBACK); the upload is
    // tried again later, as any failed one.
    upload.strangerRefused = true;
    char text[INET6_ADDRSTRLEN] = "an unknown address";
    if (from.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(from).sin_addr, text, sizeof text);
    } else if (from.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(from).sin6_addr, text, sizeof text);
    }
    upload.stranger = text;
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
                              Resolve(library, "curl_easy_getinfo", curl.easy_getinfo) &&
                              Resolve(library, "curl_easy_pause", curl.easy_pause) &&
                              Resolve(library, "curl_easy_strerror", curl.easy_strerror) &&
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

struct TransferOutcome {
    CURLcode result = CURLE_FAILED_INIT;
    // How the upload ended where the transfer loop ended it before libcurl did.
    std::optional<UploadEnd> cut;
};

// Runs the transfer in slices of a few milliseconds with the window alive between them. From
// the data connection on it watches what the server acknowledges: that is the upload's
// progress, and once nothing moved for the stall limit the upload has stalled. The easy
// handle's own time-outs bound the rest (connection, answers, the whole).
TransferOutcome Transfer(const Curl& lib, CURL* curl, Upload& upload, const UploadLimits& limits,
                         Clock::time_point deadline, const WaitPump& pump) {
    TransferOutcome outcome;
    CURLM* multi = lib.multi_init();
    if (multi == nullptr) return outcome;
    if (lib.multi_add_handle(multi, curl) != CURLM_OK) {
        lib.multi_cleanup(multi);
        return outcome;
    }
    const int slice = static_cast<int>(WaitPump::kSlice.count());
    while (true) {
        int active = 0;
        if (lib.multi_perform(multi, &active) != CURLM_OK) break;
        if (active == 0) {
            int queued = 0;
            while (const CURLMsg* message = lib.multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
                    outcome.result = message->data.result;
                }
            }
            break;
        }
        if (lib.multi_poll(multi, nullptr, 0, slice, nullptr) != CURLM_OK) break;
        const Clock::time_point now = Clock::now();
        if (upload.dataSocket >= 0 && !upload.endGiven) {
            std::uint64_t acked = 0;
            bool gone = false;
            if (AckedBytes(upload.dataSocket, acked, &gone) && acked >= upload.ackedAtOpen) {
                const std::size_t through =
                    static_cast<std::size_t>(std::min<std::uint64_t>(acked - upload.ackedAtOpen, upload.bytes->size()));
                if (through != upload.through) {
                    upload.through = through;
                    upload.lastMove = now;
                }
                if (upload.paused && through == upload.bytes->size()) {
                    upload.drained = true;
                    upload.paused = false;
                    lib.easy_pause(curl, CURLPAUSE_CONT);  // now the end, and the final answer
                }
            }
            // While libcurl still writes it meets the error itself; bytes that wait in the
            // kernel are lost without a word.
            if (gone && !upload.drained) {
                outcome.cut = UploadEnd::Broken;
                break;
            }
            if (now - upload.lastMove >= limits.stall) {
                outcome.cut = UploadEnd::Stalled;
                break;
            }
        }
        if (now >= deadline) {
            outcome.cut = UploadEnd::TooLong;
            break;
        }
        if (!pump.KeepWaiting()) {  // a close abandons the transfer
            outcome.cut = UploadEnd::Abandoned;
            break;
        }
    }
    lib.multi_remove_handle(multi, curl);
    lib.multi_cleanup(multi);
    return outcome;
}

bool IsRefusal(const std::string& answer) {
    return !answer.empty() && (answer[0] == '4' || answer[0] == '5');
}

bool IsPositiveCompletion(const std::string& answer) {
    return !answer.empty() && answer[0] == '2';
}

// What the transfer's result, its own observations and the server's answers say together.
// libcurl's error text is no help here: it keeps the first one of the transfer, and an
// active-mode upload writes one ("sa_addr inet_ntop() failed") even when it goes well.
UploadEnd EndOf(const TransferOutcome& outcome, const Upload& upload, bool connected) {
    if (upload.strangerRefused) return UploadEnd::Stranger;
    if (outcome.cut) return *outcome.cut;
    const bool allThrough = upload.endGiven;
    switch (outcome.result) {
        case CURLE_OK: return UploadEnd::Stored;
        // libcurl takes 226 and 250 only; another positive final answer to every byte is as good.
        case CURLE_PARTIAL_FILE:
            if (allThrough && IsPositiveCompletion(upload.lastAnswer)) return UploadEnd::Stored;
            break;
        default: break;
    }
    if (IsRefusal(upload.lastAnswer)) return UploadEnd::Refused;
    switch (outcome.result) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST: return UploadEnd::NoConnection;
        case CURLE_OPERATION_TIMEDOUT: return connected ? UploadEnd::NoAnswer : UploadEnd::NoConnection;
        case CURLE_FTP_ACCEPT_TIMEOUT:
        case CURLE_FTP_ACCEPT_FAILED: return UploadEnd::NoDataConnection;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE: return UploadEnd::Broken;
        case CURLE_LOGIN_DENIED:
        case CURLE_UPLOAD_FAILED:
        case CURLE_REMOTE_ACCESS_DENIED: return UploadEnd::Refused;
        default: return UploadEnd::Other;
    }
}

std::string Seconds(std::chrono::seconds s) {
    return std::to_string(s.count()) + " s";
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

std::chrono::seconds UploadTimeLimit(std::size_t size) {
    return kSetUpAllowance + std::chrono::seconds(size / kSlowestLineBytesPerSecond);
}

std::string UploadReason(const UploadFacts& facts) {
    const std::string progress =
        std::to_string(facts.through) + " of " + std::to_string(facts.total) + " bytes through";
    const std::string said = facts.lastAnswer.empty() ? std::string("; no answer from the server")
                                                      : "; the server's last answer: " + facts.lastAnswer;
    switch (facts.end) {
        case UploadEnd::Stored: return facts.lastAnswer;
        case UploadEnd::Refused: return facts.lastAnswer;  // the refusal says it all
        case UploadEnd::NoConnection:
            return "no connection to the server (" + facts.client + ")";
        case UploadEnd::NoAnswer:
            if (facts.dataOpened && facts.through == facts.total) {
                return "all " + std::to_string(facts.total) + " bytes through, no answer to them within " +
                       Seconds(facts.limits.stall) + said;
            }
            return "no answer within " + Seconds(facts.limits.stall) +
                   (facts.dataOpened ? ", " + progress : std::string()) + said;
        case UploadEnd::NoDataConnection:
            return "no data connection from the server within " + Seconds(facts.limits.stall) + said;
        case UploadEnd::Stalled:
            return "stalled: nothing moved for " + Seconds(facts.limits.stall) + ", " + progress + said;
        case UploadEnd::TooLong:
            return "not done within " + Seconds(facts.bound) + ", " + progress + said;
        case UploadEnd::Broken:
            return "the connection broke (" + facts.client + "), " + progress + said;
        case UploadEnd::Stranger: return "data connection from " + facts.stranger + " refused: not the server";
        case UploadEnd::Abandoned: return "abandoned at the close";
        case UploadEnd::Other: break;
    }
    return facts.client + (facts.dataOpened ? ", " + progress : std::string()) + said;
}

bool FtpUpload(const FtpLogin& login, const std::string& bytes, const std::string& remoteName,
               std::string* answer, const WaitPump& pump, const UploadLimits& limits) {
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
    Upload upload;
    in_addr dotted{};
    if (inet_pton(AF_INET, login.server.c_str(), &dotted) == 1) {
        upload.server = dotted.s_addr;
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
        upload.server = first.s_addr;
        inet_ntop(AF_INET, &first, text, sizeof text);
        const std::string entry = login.server + ":" + std::to_string(login.port == 0 ? 21 : login.port) + ":" + text;
        pinned = lib->slist_append(nullptr, entry.c_str());
        if (pinned == nullptr) {
            lib->easy_cleanup(curl);
            return false;
        }
    }
    const auto set = lib->easy_setopt;
    const std::chrono::seconds bound = UploadTimeLimit(bytes.size());

    upload.bytes = &bytes;
    set(curl, CURLOPT_URL, url.c_str());
    set(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    set(curl, CURLOPT_UPLOAD, 1L);
    set(curl, CURLOPT_READFUNCTION, ReadSource);
    set(curl, CURLOPT_READDATA, &upload);
    // No size given: with one libcurl ends the data as soon as the last byte is queued,
    // without asking the read function for the end.
    set(curl, CURLOPT_TRANSFERTEXT, 0L);  // binary
    set(curl, CURLOPT_FTPPORT, "-");      // active mode, from the control address
    // The data connection is taken only from the server's address (libcurl hands the accepted
    // socket to this callback before it sends anything on it).
    set(curl, CURLOPT_SOCKOPTFUNCTION, CheckSocket);
    set(curl, CURLOPT_SOCKOPTDATA, &upload);
    // Given as options, never spliced into the address; absent ones log in anonymously.
    if (login.hasUser) set(curl, CURLOPT_USERNAME, login.user.c_str());
    if (login.hasPassword) set(curl, CURLOPT_PASSWORD, login.password.c_str());
    // No limit from the start of the data while bytes move (the transfer loop watches them),
    // and none of libcurl's speed checks: it counts what it queued in the kernel, which on a
    // slow line races ahead of the wire and then stands still while the wire catches up.
    set(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
    set(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(limits.stall.count()));
    set(curl, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(limits.stall.count() * 1000));
    set(curl, CURLOPT_TIMEOUT, static_cast<long>(bound.count()));
    set(curl, CURLOPT_NOSIGNAL, 1L);
    // Direct, as the session is opened: a proxy named in the environment (ftp_proxy,
    // all_proxy) would get the password and the report instead of the server.
    set(curl, CURLOPT_PROXY, "");
    set(curl, CURLOPT_NOPROXY, "*");

    if (pinned != nullptr) set(curl, CURLOPT_RESOLVE, pinned);
    set(curl, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));

    set(curl, CURLOPT_HEADERFUNCTION, KeepLastAnswer);
    set(curl, CURLOPT_HEADERDATA, &upload);

    const Clock::time_point deadline = Clock::now() + bound;
    const TransferOutcome outcome = Transfer(*lib, curl, upload, limits, deadline, pump);
    curl_off_t connectTime = 0;
    lib->easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    // Taken before the clean-up, whose QUIT would bring in the server's good-bye.
    UploadFacts facts;
    facts.end = EndOf(outcome, upload, connectTime > 0 || !upload.lastAnswer.empty());
    facts.client = outcome.cut == UploadEnd::Broken ? "the data connection is gone" : lib->easy_strerror(outcome.result);
    facts.lastAnswer = upload.lastAnswer;
    facts.dataOpened = upload.dataSocket >= 0;
    facts.through = upload.through;
    facts.total = bytes.size();
    facts.limits = limits;
    facts.bound = bound;
    facts.stranger = upload.stranger;
    told = UploadReason(facts);
    lib->easy_cleanup(curl);
    if (pinned != nullptr) lib->slist_free_all(pinned);
    return facts.end == UploadEnd::Stored;
}

}  // namespace tessarin::linux_platform
