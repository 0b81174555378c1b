#pragma once
// The Internet functions: the connected state and the unattended dial of a dial-up entry.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace tessarin {

inline constexpr std::uint32_t kInternetDialUnattended = 0x8000;
inline constexpr std::uint32_t kInternetOpenTypeDirect = 1;
inline constexpr std::uint32_t kInternetFlagAsync = 0x10000000;
inline constexpr std::uint32_t kInternetServiceFtp = 1;
inline constexpr std::uint32_t kFtpTransferTypeBinary = 2;
// A dial-up entry that does not exist, and a dial that did not bring the link up.
inline constexpr std::uint32_t kErrorCannotFindPhonebookEntry = 623;
inline constexpr std::uint32_t kErrorNoConnection = 668;
// The dial's login was refused, and a dial whose link came up without an Internet address
// (no IPv4 default route): the system's codes for the two.
inline constexpr std::uint32_t kErrorAuthenticationFailure = 691;
inline constexpr std::uint32_t kErrorNoAddressAssigned = 738;

// What the latest dial's dialer said, for the log and the record: why it failed, in words
// ("the provider refused the login (pppd exit 19)"), a short cause for counting failures
// ("authentication"; lower case letters and "_" only), and the lines the dialer printed.
// All empty when the platform cannot tell; the reason and cause are empty after a success.
struct DialReport {
    std::string reason;
    std::string cause;
    std::vector<std::string> output;
};

// Set in the connected state's flags when the connection is another one than at the previous
// question, though both found one: its default route went away and came back, or moved to
// another interface, in between. Not a flag of the system's; platforms that cannot tell never
// set it.
inline constexpr std::uint32_t kInternetConnectionRenewed = 0x00010000;

class InternetFunctions {
public:
    virtual ~InternetFunctions() = default;

    // True when the machine has an Internet connection; `flags` receives details, of which
    // only kInternetConnectionRenewed is used.
    virtual bool InternetGetConnectedState(std::uint32_t& flags, std::uint32_t reserved) = 0;

    // Dials the entry and returns once the dial has ended: 0 on success,
    // kErrorInvalidParameter for a name the platform cannot dial, another code otherwise.
    // On Linux a null, empty or unusable name is such a one (it would stand on a command
    // line); Windows hands the name to the system unchanged, a null one being its autodial
    // connection. `connection` receives a handle of the connection.
    virtual std::uint32_t InternetDial(WindowHandle parent, const char* entry, std::uint32_t flags,
                                       std::uint32_t& connection, std::uint32_t reserved) = 0;
    // What the latest InternetDial's dialer said. Not a call of the system's, whose codes say
    // all it tells; a platform that knows no more need not override this.
    virtual DialReport LastDialReport() { return {}; }

    // The FTP client. Handles are 0 on failure; a call on a failed handle fails in turn.
    // A null user name or password is an absent one (an anonymous login).
    virtual Handle InternetOpenA(const char* agent, std::uint32_t accessType, const char* proxy,
                                 const char* proxyBypass, std::uint32_t flags) = 0;
    virtual Handle InternetConnectA(Handle internet, const char* serverName, std::uint16_t port,
                                    const char* userName, const char* password,
                                    std::uint32_t service, std::uint32_t flags,
                                    std::uintptr_t context) = 0;
    // Stores `bytes` on the server under `remoteFile`, in the login's directory. The bytes are
    // the caller's, taken from memory: no local file is opened, so what is sent is what the
    // caller holds, whatever a file of that name holds by now. Not a call of the system's,
    // which names a local file (FtpPutFileA); Windows builds it from FtpOpenFileA and
    // InternetWriteFile. True when the server took the whole of it.
    virtual bool FtpPutBytes(Handle connection, const std::string& bytes, const char* remoteFile,
                             std::uint32_t flags, std::uintptr_t context) = 0;
    virtual bool InternetCloseHandle(Handle handle) = 0;

    // The server's last answer to this process's latest FTP call, as the server worded it
    // ("226 Transfer complete."), for the log; `error` receives a code of the client, 0 when
    // there is none. Answers false with an empty text when no answer is known: a client that
    // does not keep them need not override this.
    virtual bool InternetGetLastResponseInfoA(std::uint32_t& error, std::string& text) {
        error = 0;
        text.clear();
        return false;
    }
};

}  // namespace tessarin
