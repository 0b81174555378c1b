#include "platform/linux/ftp_upload_helper.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>

#include "platform/linux/child_process.h"

namespace tessarin::linux_platform {

namespace {

// The helper's own limits (connect, answers, stalls, the bound for the whole upload) end it
// before this margin past the bound; the limit only bounds a helper that went wrong.
constexpr std::chrono::seconds kHelperMargin{30};
// Far more than a report can be; a request past it is not read on.
constexpr std::size_t kLargestRequest = 256u << 20;

void PutField(std::string& out, const std::string& field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

// Reads the field at `at` and moves past it; false for a malformed or cut-off one.
bool TakeField(const std::string& text, std::size_t& at, std::string& field) {
    std::size_t length = 0;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (++digits > 10) return false;
        length = length * 10 + static_cast<std::size_t>(text[at] - '0');
        ++at;
    }
    if (digits == 0 || at >= text.size() || text[at] != ':') return false;
    ++at;
    if (length > text.size() - at) return false;
    field.assign(text, at, length);
    at += length;
    return true;
}

bool TakeFlag(const std::string& text, std::size_t& at, bool& flag) {
    std::string field;
    if (!TakeField(text, at, field) || (field != "0" && field != "1")) return false;
    flag = field == "1";
    return true;
}

bool ReadAll(int fd, std::string& text) {
    char buffer[65536];
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (text.size() + static_cast<std::size_t>(n) > kLargestRequest) return false;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::vector<std::string> OwnUploadHelper() {
    return {"/proc/self/exe", kUploadHelperMode};
}

std::string EncodeUploadRequest(const FtpLogin& login, const std::string& remoteName, const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + login.server.size() + login.user.size() + login.password.size() +
                remoteName.size() + 64);
    PutField(out, login.server);
    PutField(out, std::to_string(login.port));
    PutField(out, login.hasUser ? "1" : "0");
    PutField(out, login.user);
    PutField(out, login.hasPassword ? "1" : "0");
    PutField(out, login.password);
    PutField(out, remoteName);
    PutField(out, bytes);
    return out;
}

bool DecodeUploadRequest(const std::string& text, FtpLogin& login, std::string& remoteName, std::string& bytes) {
    std::size_t at = 0;
    std::string port;
    if (!TakeField(text, at, login.server) || !TakeField(text, at, port)) return false;
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long number = std::stoul(port);
    if (number > 65535) return false;
    login.port = static_cast<std::uint16_t>(number);
    return TakeFlag(text, at, login.hasUser) && TakeField(text, at, login.user) &&
           TakeFlag(text, at, login.hasPassword) && TakeField(text, at, login.password) &&
           TakeField(text, at, remoteName) && TakeField(text, at, bytes) && at == text.size();
}

std::string EncodeUploadResult(bool stored, const std::string& answer) {
    std::string out;
    PutField(out, stored ? "1" : "0");
    PutField(out, answer);
    return out;
}

bool DecodeUploadResult(const std::string& text, bool& stored, std::string& answer) {
    std::size_t at = 0;
    return TakeFlag(text, at, stored) && TakeField(text, at, answer) && at == text.size();
}

bool FtpUploadInHelper(const std::vector<std::string>& helper, const FtpLogin& login, const std::string& bytes,
                       const std::string& remoteName, std::string* answer, const WaitPump& pump) {
    std::string unused;
    std::string& told = answer != nullptr ? *answer : unused;
    told.clear();
    if (remoteName.empty() || pump.Closing()) return false;
    HelperLimits limits;
    limits.time = UploadTimeLimit(bytes.size()) + kHelperMargin;
    limits.whileWaiting = [&pump] { return pump.KeepWaiting(); };
    // It holds nothing to undo: a close ends it at once.
    limits.grace = std::chrono::milliseconds(0);
    std::string output;
    const int status = RunHelperWithInput(helper, EncodeUploadRequest(login, remoteName, bytes), &output, limits);
    bool stored = false;
    if (status == 0 && DecodeUploadResult(output, stored, told)) return stored;
    told = pump.Closing() ? "abandoned at the close" : "the upload helper gave no result";
    return false;
}

int RunUploadHelper() {
    // It holds the password, as the program does: no core dump, no ptrace by the user's other
    // processes. Named for what it is rather than "exe".
    prctl(PR_SET_DUMPABLE, 0);
    prctl(PR_SET_NAME, "tessarin-upload");
    std::string request;
    FtpLogin login;
    std::string remoteName;
    std::string bytes;
    if (!ReadAll(STDIN_FILENO, request) || !DecodeUploadRequest(request, login, remoteName, bytes)) return 2;
    request.clear();
    std::string answer;
    const bool stored = FtpUpload(login, bytes, remoteName, &answer);
    return WriteAll(STDOUT_FILENO, EncodeUploadResult(stored, answer)) ? 0 : 1;
}

}  // namespace tessarin::linux_platform
