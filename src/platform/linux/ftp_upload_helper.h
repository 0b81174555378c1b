#pragma once
// The upload in a short-lived process of its own: the program started again in its upload
// mode. libcurl and the TLS, Kerberos and LDAP libraries it brings in (about 8 MiB) would never
// leave a process that loaded them once (OpenSSL pins itself, and libcurl's unloading leaves
// it and p11-kit behind), so they live in the helper for one upload and the long-lived program
// never maps them. The login and the report go to the helper on its standard input, never on
// its command line or in its environment; its result comes back on its standard output.
#include <string>
#include <vector>

#include "platform/linux/ftp_client.h"
#include "platform/linux/wait_pump.h"

namespace tessarin::linux_platform {

// The program's only argument in its upload mode; both programs take it before anything else.
inline constexpr char kUploadHelperMode[] = "--ftp-upload-helper";

// The command that starts the helper: the program's own executable through the kernel's link
// to it, so that a copy, a renamed file or one replaced by an upgrade starts itself.
std::vector<std::string> OwnUploadHelper();

// What goes to the helper and what comes back: length-prefixed fields ("<length>:<bytes>"),
// so any byte may stand in a name, a password or the report. A decode answers false for
// anything that is not exactly one whole request (or result).
std::string EncodeUploadRequest(const FtpLogin& login, const std::string& remoteName, const std::string& bytes);
bool DecodeUploadRequest(const std::string& text, FtpLogin& login, std::string& remoteName, std::string& bytes);
std::string EncodeUploadResult(bool stored, const std::string& answer);
bool DecodeUploadResult(const std::string& text, bool& stored, std::string& answer);

// FtpUpload's contract, with the transfer in a helper started by `helper` (OwnUploadHelper()
// in the programs). The wait keeps the window alive through `pump`; a close stops the helper
// at once (false, "abandoned at the close"), and so does the kernel when the program dies.
bool FtpUploadInHelper(const std::vector<std::string>& helper, const FtpLogin& login, const std::string& bytes,
                       const std::string& remoteName, std::string* answer, const WaitPump& pump);

// The whole run of the program in its upload mode: the request from standard input, the
// upload (FtpUpload), the result to standard output. Answers the exit status.
int RunUploadHelper();

}  // namespace tessarin::linux_platform
