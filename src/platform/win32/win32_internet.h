#pragma once
// The Internet functions on WinINet: the connected state, the unattended dial of a dial-up
// (RAS) entry, and the FTP upload. The entry and the server names are checked first, as on
// Linux; the password goes to InternetConnectA and nowhere else.
#include <string>

#include "platform/internet.h"

namespace tessarin::win32 {

// A name that stands for itself: not empty, no leading "-", no "/" or "\", not "." or "..",
// no control characters.
bool IsUsableEntryName(const std::string& name);
// A host name or dotted address: letters, digits, "." and "-" only, not starting with either.
bool IsPlainHostName(const std::string& server);
// The flags a session is opened with: never INTERNET_FLAG_ASYNC, under which FtpPutFileA
// returns at once and closing the handles right after loses the upload.
std::uint32_t SessionFlags(std::uint32_t requested);

class Win32Internet : public InternetFunctions {
public:
    bool InternetGetConnectedState(std::uint32_t& flags, std::uint32_t reserved) override;
    std::uint32_t InternetDial(WindowHandle parent, const char* entry, std::uint32_t flags,
                               std::uint32_t& connection, std::uint32_t reserved) override;
    Handle InternetOpenA(const char* agent, std::uint32_t accessType, const char* proxy,
                         const char* proxyBypass, std::uint32_t flags) override;
    Handle InternetConnectA(Handle internet, const char* serverName, std::uint16_t port,
                            const char* userName, const char* password, std::uint32_t service,
                            std::uint32_t flags, std::uintptr_t context) override;
    bool FtpPutFileA(Handle connection, const char* localFile, const char* remoteFile,
                     std::uint32_t flags, std::uintptr_t context) override;
    bool InternetCloseHandle(Handle handle) override;
};

}  // namespace tessarin::win32
