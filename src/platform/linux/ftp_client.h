#pragma once
// The FTP client behind the Internet functions, on libcurl: one upload per call, active mode,
// binary, with time-outs so that a dead or silent server cannot hold the caller for long. The
// programs run it in their upload helper (ftp_upload_helper.h), never in their own process.
#include <sys/socket.h>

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

// Stores `bytes` on the server under `remoteName` (escaped, in the login's directory), read
// from memory: no file is opened. True when the server took it. The report goes out in
// active mode, so the data connection comes in to us: one from any other address than the
// server's is refused, and the upload with it, before a byte is sent on it. `answer`, when given, receives what tells how it
// went: the server's last answer line ("226 Transfer complete."), or, when the server did not
// refuse but the upload still failed (no connection, a time-out), the client's reason. `pump`
// keeps the window alive meanwhile; a close abandons the transfer at once (false).
bool FtpUpload(const FtpLogin& login, const std::string& bytes, const std::string& remoteName,
               std::string* answer = nullptr, const WaitPump& pump = {});

}  // namespace tessarin::linux_platform
