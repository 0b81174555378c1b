#include "platform/linux/ftp_client.h"

#include <curl/curl.h>

#include <cstdio>

namespace tessarin::linux_platform {

namespace {

// Long enough for a slow line, short enough that the route to the server is back soon.
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kResponseTimeoutSeconds = 10;
constexpr long kStallSeconds = 10;
constexpr long kTransferTimeoutSeconds = 60;

void InitialiseOnce() {
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)done;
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

bool FtpUpload(const FtpLogin& login, const std::string& localFile, const std::string& remoteName) {
    if (!IsPlainHostName(login.server) || remoteName.empty()) return false;
    std::FILE* file = std::fopen(localFile.c_str(), "rbe");
    if (file == nullptr) return false;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::rewind(file);

    InitialiseOnce();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        std::fclose(file);
        return false;
    }
    char* escaped = curl_easy_escape(curl, remoteName.data(), static_cast<int>(remoteName.size()));
    const std::string url =
        "ftp://" + login.server + ":" + std::to_string(login.port) + "/" + (escaped != nullptr ? escaped : "");
    curl_free(escaped);

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READDATA, file);
    if (size >= 0) curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);  // binary
    curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");      // active mode, from the control address
    // Given as options, never spliced into the address; absent ones log in anonymously.
    if (login.hasUser) curl_easy_setopt(curl, CURLOPT_USERNAME, login.user.c_str());
    if (login.hasPassword) curl_easy_setopt(curl, CURLOPT_PASSWORD, login.password.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, kResponseTimeoutSeconds * 1000);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    std::fclose(file);
    return result == CURLE_OK;
}

}  // namespace tessarin::linux_platform
