#pragma once
// The Internet functions on WinINet: the connected state, the unattended dial of a dial-up
// (RAS) entry, and the FTP upload. The server name is checked first, as on Linux; the entry
// name goes to the system as it is; the password goes to InternetConnectA and nowhere else.
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/internet.h"
#include "platform/toolkit.h"

namespace tessarin::win32 {

// A host name or dotted address: letters, digits, "." and "-" only, not starting with either.
bool IsPlainHostName(const std::string& server);
// The flags a session is opened with: never INTERNET_FLAG_ASYNC, under which FtpPutFileA
// returns at once and closing the handles right after loses the upload.
std::uint32_t SessionFlags(std::uint32_t requested);
// The entry InternetDialA is given: the name unchanged, an empty one as the null entry (the
// system's autodial connection).
const char* DialEntry(const char* entry);
// How long the server's answer to the upload may take once the last byte was written: the
// bytes queued in the system may still be on their way at the slowest line (2 kbit/s) before
// the stall limit for an answer begins.
std::uint32_t FinalAnswerMilliseconds(std::size_t size);
// Whether the server's answer (its last line) says the upload is complete: 226 or another
// positive completion. Without one, the report did not arrive, whatever else it said.
bool IsPositiveCompletion(const std::string& answer);
// The line an upload that failed without a refusal of the server leaves: what failed (the
// WinINet error of the call that failed) and the server's last answer.
std::string UploadFailure(std::uint32_t error, const std::string& answer);

class Win32Internet : public InternetFunctions {
public:
    // The login and the upload wait on a helper thread with the window alive; a close of the
    // toolkit's window closes their handles from the window's thread, which ends them at once
    // (under Wine, a login; an upload waiting for the server's answer keeps waiting, and is
    // left behind after a second). Without a toolkit they only wait. The toolkit outlives this.
    Win32Internet() = default;
    explicit Win32Internet(const Toolkit& toolkit) : toolkit_(&toolkit) {}

    bool InternetGetConnectedState(std::uint32_t& flags, std::uint32_t reserved) override;
    std::uint32_t InternetDial(WindowHandle parent, const char* entry, std::uint32_t flags,
                               std::uint32_t& connection, std::uint32_t reserved) override;
    Handle InternetOpenA(const char* agent, std::uint32_t accessType, const char* proxy,
                         const char* proxyBypass, std::uint32_t flags) override;
    Handle InternetConnectA(Handle internet, const char* serverName, std::uint16_t port,
                            const char* userName, const char* password, std::uint32_t service,
                            std::uint32_t flags, std::uintptr_t context) override;
    // FtpOpenFileA, InternetWriteFile until all is sent, and the close of the file, whose
    // answer from the server ("226 ...") tells whether it was stored.
    bool FtpPutBytes(Handle connection, const std::string& bytes, const char* remoteFile,
                     std::uint32_t flags, std::uintptr_t context) override;
    // Closes a handle this gave out; one already closed at a close of the window is not
    // closed again (its value may belong to another handle by now).
    bool InternetCloseHandle(Handle handle) override;
    // The server's last answer to the latest login or upload, as WinINet keeps it for the
    // thread that made the call.
    bool InternetGetLastResponseInfoA(std::uint32_t& error, std::string& text) override;

private:
    bool Closing() const;
    // Runs the call with the window alive; at a close, `stop` closes its handles from this
    // thread. False when the call did not return in time and was left behind (it owns what it
    // touches).
    bool RunUntilClose(std::function<void()> call, const std::function<void()>& stop);
    void CloseOnce(Handle handle);

    const Toolkit* toolkit_ = nullptr;
    std::set<Handle> open_;             // given out and not yet closed
    std::map<Handle, Handle> session_;  // of each connection
    std::string lastAnswer_;
};

}  // namespace tessarin::win32
