#pragma once
// What the service manager is told, taken from the monitor's own state: ready once the main
// window's creation has made the first connection check (whatever it found; also when that
// ended at an error, as the monitor goes on after it), one status line whenever the connection,
// the address or the last upload's outcome changed, a sign of life from every tick, and the
// stop when the session ends or the window's close went through.
#include <cstdint>
#include <string>

#include "platform/internet.h"
#include "platform/kernel.h"
#include "platform/main_view.h"
#include "platform/platform.h"
#include "platform/service_manager.h"
#include "platform/toolkit.h"
#include "state/monitor_state.h"

namespace tessarin {

struct LastUpload {
    enum class Outcome { None, Arrived, Failed };
    Outcome outcome = Outcome::None;
    std::string when;  // "<date> <time>" in the user's forms
};

// The status line: "Connected as 10.77.0.2 since <date> <time>" or "Not connected", then
// "; last upload arrived <date> <time>", "; last upload failed <date> <time>" or "; no upload
// yet". `since` is the date and time the address was found.
std::string ServiceStatusText(bool connected, IPv4Address address, const std::string& since,
                              const LastUpload& last);

// The monitor's FTP client, watched on its way: every call goes on to `internet` unchanged,
// and the answer of each upload is kept with the local time it came. Refers to the three
// services, which outlive it.
class UploadWatch : public InternetFunctions {
public:
    UploadWatch(InternetFunctions& internet, Kernel& kernel, Toolkit& toolkit);

    bool InternetGetConnectedState(std::uint32_t& flags, std::uint32_t reserved) override;
    std::uint32_t InternetDial(WindowHandle parent, const char* entry, std::uint32_t flags,
                               std::uint32_t& connection, std::uint32_t reserved) override;
    DialReport LastDialReport() override { return internet_.LastDialReport(); }
    Handle InternetOpenA(const char* agent, std::uint32_t accessType, const char* proxy,
                         const char* proxyBypass, std::uint32_t flags) override;
    Handle InternetConnectA(Handle internet, const char* serverName, std::uint16_t port,
                            const char* userName, const char* password, std::uint32_t service,
                            std::uint32_t flags, std::uintptr_t context) override;
    bool FtpPutBytes(Handle connection, const std::string& bytes, const char* remoteFile,
                     std::uint32_t flags, std::uintptr_t context) override;
    bool InternetCloseHandle(Handle handle) override;
    bool InternetGetLastResponseInfoA(std::uint32_t& error, std::string& text) override;

    const LastUpload& Last() const { return last_; }

private:
    InternetFunctions& internet_;
    Kernel& kernel_;
    Toolkit& toolkit_;
    LastUpload last_;
};

// `platform` with `internet` in place of its FTP client and dialer; every other service is the
// same.
Platform WithInternet(const Platform& platform, InternetFunctions& internet);

// The main window's handlers as the toolkit calls them: each goes on to `form`, and the
// service manager is told what changed. Refers to everything it is given, which outlives it.
class ServiceReport : public MainWindowHandlers {
public:
    ServiceReport(MainWindowHandlers& form, const MonitorState& state, const UploadWatch& uploads,
                  Toolkit& toolkit, ServiceManager& manager);

    void FormCreate(MainView& view) override;
    void FormShow() override { form_.FormShow(); }
    void FormClose() override;
    void OnTimer() override;
    void OnPingButton() override;
    void OnHistoryMenu() override { form_.OnHistoryMenu(); }
    void SessionEnding(SessionEndCause cause) override;

private:
    // What the status line is made of, compared on every tick instead of the text itself, so a
    // tick formats no date unless something changed.
    struct StatusInputs {
        bool connected = false;
        IPv4Address address = 0;
        DateValue sinceDate;
        TimeValue sinceTime;
        LastUpload::Outcome outcome = LastUpload::Outcome::None;
        std::string when;
        friend bool operator==(const StatusInputs&, const StatusInputs&) = default;
    };
    StatusInputs CurrentInputs() const;
    std::string StatusText() const;
    // Tells the status line when what it is made of differs from what was told last.
    void UpdateStatus();

    MainWindowHandlers& form_;
    const MonitorState& state_;
    const UploadWatch& uploads_;
    Toolkit& toolkit_;
    ServiceManager& manager_;
    bool ready_ = false;
    StatusInputs told_;
    std::string toldText_;
};

}  // namespace tessarin
