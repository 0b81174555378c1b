#pragma once
// The FTP client behind the Internet functions, on libcurl: one upload per call, active mode,
// binary, with time-outs so that a dead or silent server cannot hold the caller for long.
#include <cstdint>
#include <string>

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
// "." and "-", not starting with either of those two. Anything else (a "/", "@", ":" or
// blank) could change what the address says.
bool IsPlainHostName(const std::string& server);

// Stores the local file on the server under `remoteName` (escaped, in the login's
// directory). True when the server took it. `answer`, when given, receives what tells how it
// went: the server's last answer line ("226 Transfer complete."), or, when the server did not
// refuse but the upload still failed (no connection, a time-out), the client's reason.
bool FtpUpload(const FtpLogin& login, const std::string& localFile, const std::string& remoteName,
               std::string* answer = nullptr);

}  // namespace tessarin::linux_platform
