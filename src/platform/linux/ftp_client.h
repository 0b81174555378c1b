#pragma once
// The FTP client behind the Internet functions, on libcurl: one upload per call, active mode,
// binary. An upload ends by its progress, not by a clock: it goes on as long as the server
// acknowledges bytes, fails once nothing moved for the stall limit, and is bounded in all by a
// time that a slow line still meets, so that a dead or silent server cannot hold the caller (and
// the route to it) for long. The programs run it in their upload helper (ftp_upload_helper.h),
// never in their own process.
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/wait_pump.h"

namespace tessarin::linux_platform {

struct FtpLogin {
    std::string server;  // host name or dotted address
    std::uint16_t port = 21;
    bool hasUser = false;
    std::string user;
    bool hasPassword = false;
    std::string password;
};

// A name that can stand as the host of an ftp:// address and nothing more: letters, digits,
// ".", "-" and "_" (DNS names carry it, as in "_ftp.example"), not starting with "." or "-".
// Anything else (a "/", "@", ":" or blank) could change what the address says.
bool IsPlainHostName(const std::string& server);

// The address of the remote file (already escaped) on the login's server; port 0 is FTP's
// own port 21, as the system's FTP call takes it.
std::string FtpUrl(const FtpLogin& login, const std::string& escapedRemoteName);

// Whether a data connection that came in from `peer` comes from the server at `server` (IPv4,
// network order): an IPv4 peer of that address; any other address or family is not.
bool IsFromServer(const sockaddr_storage& peer, std::uint32_t server);

// The limits of one upload. The stall limit holds from the data connection on (no byte
// acknowledged by the server for that long) and for every answer of the server, the last one
// included, which is awaited only once the server has acknowledged every byte: bytes still
// queued on a slow line are progress, not silence.
struct UploadLimits {
    std::chrono::seconds connect{10};
    std::chrono::seconds stall{20};
};

// The bound for the whole upload of `size` bytes: a minute for the connection, the log-in and
// the answers, and the bytes at 2 kbit/s, so that a slow dial-up line still meets it.
std::chrono::seconds UploadTimeLimit(std::size_t size);

// How an upload ended, as the client saw it.
enum class UploadEnd {
    Stored,            // all bytes through and the server's positive final answer
    Refused,           // the server answered with a refusal (4xx, 5xx)
    NoConnection,      // no connection to the server
    NoAnswer,          // an answer of the server did not come within the stall limit
    NoDataConnection,  // the server did not open the data connection within the stall limit
    Stalled,           // nothing moved on the data connection for the stall limit
    TooLong,           // the whole bound ran out
    Broken,            // the connection broke
    Stranger,          // the data connection came from another host than the server
    Abandoned,         // a close of the program
    Other,
};

struct UploadFacts {
    UploadEnd end = UploadEnd::Other;
    std::string client;      // the client library's own word for its result
    std::string lastAnswer;  // the server's last answer line, empty when it said nothing
    bool dataOpened = false;
    std::size_t through = 0;  // bytes the server acknowledged
    std::size_t total = 0;
    UploadLimits limits;
    std::chrono::seconds bound{0};
    std::string stranger;  // the address a data connection was refused from
};

// One line that says how the upload went: the server's final answer when it was stored, its
// refusal when it refused, else what failed, how far it got and what the server said last ("stalled: nothing moved for 20 s,
// 8192 of 21504 bytes through; the server's last answer: 150 Ok to send data.").
std::string UploadReason(const UploadFacts& facts);

// Stores `bytes` on the server under `remoteName` (escaped, in the login's directory), read
// from memory: no file is opened. True when the server took it. The report goes out in
// active mode, so the data connection comes in to us: one from any other address than the
// server's is refused, and the upload with it, before a byte is sent on it. `answer`, when
// given, receives UploadReason's line. `pump` keeps the window alive meanwhile; a close
// abandons the transfer at once (false).
bool FtpUpload(const FtpLogin& login, const std::string& bytes, const std::string& remoteName,
               std::string* answer = nullptr, const WaitPump& pump = {}, const UploadLimits& limits = {});

}  // namespace tessarin::linux_platform
