#include "app/service_report.h"

#include "base/ipv4_address.h"
#include "base/scope_exit.h"

namespace tessarin {

std::string ServiceStatusText(bool connected, IPv4Address address, const std::string& since,
                              const LastUpload& last) {
    std::string text = connected ? "Connected as " + AddrToStr(address) + " since " + since : "Not connected";
    switch (last.outcome) {
        case LastUpload::Outcome::None: return text + "; no upload yet";
        case LastUpload::Outcome::Arrived: return text + "; last upload arrived " + last.when;
        case LastUpload::Outcome::Failed: return text + "; last upload failed " + last.when;
    }
    return text;
}

// ---- the FTP client, watched -----------------------------------------------------------------

UploadWatch::UploadWatch(InternetFunctions& internet, Kernel& kernel, Toolkit& toolkit)
    : internet_(internet), kernel_(kernel), toolkit_(toolkit) {}

bool UploadWatch::InternetGetConnectedState(std::uint32_t& flags, std::uint32_t reserved) {
    return internet_.InternetGetConnectedState(flags, reserved);
}

std::uint32_t UploadWatch::InternetDial(WindowHandle parent, const char* entry, std::uint32_t flags,
                                        std::uint32_t& connection, std::uint32_t reserved) {
    return internet_.InternetDial(parent, entry, flags, connection, reserved);
}

Handle UploadWatch::InternetOpenA(const char* agent, std::uint32_t accessType, const char* proxy,
                                  const char* proxyBypass, std::uint32_t flags) {
    return internet_.InternetOpenA(agent, accessType, proxy, proxyBypass, flags);
}

Handle UploadWatch::InternetConnectA(Handle internet, const char* serverName, std::uint16_t port,
                                     const char* userName, const char* password, std::uint32_t service,
                                     std::uint32_t flags, std::uintptr_t context) {
    return internet_.InternetConnectA(internet, serverName, port, userName, password, service, flags, context);
}

bool UploadWatch::FtpPutBytes(Handle connection, const std::string& bytes, const char* remoteFile,
                              std::uint32_t flags, std::uintptr_t context) {
    const bool arrived = internet_.FtpPutBytes(connection, bytes, remoteFile, flags, context);
    last_.outcome = arrived ? LastUpload::Outcome::Arrived : LastUpload::Outcome::Failed;
    last_.when = toolkit_.DateToStr(Today(kernel_)) + " " + toolkit_.TimeToStr(CurrentTime(kernel_));
    return arrived;
}

bool UploadWatch::InternetCloseHandle(Handle handle) {
    return internet_.InternetCloseHandle(handle);
}

bool UploadWatch::InternetGetLastResponseInfoA(std::uint32_t& error, std::string& text) {
    return internet_.InternetGetLastResponseInfoA(error, text);
}

Platform WithInternet(const Platform& platform, InternetFunctions& internet) {
    // Every member named: a service added to the bundle must be handed on here too.
    static_assert(sizeof(Platform) == 10 * sizeof(void*), "hand every service of the bundle on");
    return Platform{platform.kernel,      platform.files,    platform.toolkit,    internet,
                    platform.ipHelper,    platform.sockets,  platform.icmpLibrary, platform.eventLog,
                    platform.fileViewer,  platform.serviceManager};
}

// ---- the handlers ----------------------------------------------------------------------------

ServiceReport::ServiceReport(MainWindowHandlers& form, const MonitorState& state, const UploadWatch& uploads,
                             Toolkit& toolkit, ServiceManager& manager)
    : form_(form), state_(state), uploads_(uploads), toolkit_(toolkit), manager_(manager) {}

std::string ServiceReport::StatusText() const {
    const std::string since = toolkit_.DateToStr(state_.InternetSinceDate) + " " +
                              toolkit_.TimeToStr(state_.InternetSinceTime);
    return ServiceStatusText(state_.Connected, state_.InternetAddress, since, uploads_.Last());
}

ServiceReport::StatusInputs ServiceReport::CurrentInputs() const {
    const LastUpload& last = uploads_.Last();
    return {state_.Connected, state_.InternetAddress, state_.InternetSinceDate, state_.InternetSinceTime,
            last.outcome, last.when};
}

void ServiceReport::UpdateStatus() {
    if (!ready_) return;
    StatusInputs now = CurrentInputs();
    if (now == told_) return;
    told_ = std::move(now);
    std::string text = StatusText();
    if (text == toldText_) return;  // another address while not connected, say: the same line
    toldText_ = std::move(text);
    manager_.Status(toldText_);
}

void ServiceReport::FormCreate(MainView& view) {
    // The first check runs inside the creation; ready on every way out, as the monitor runs on
    // after an error of the start.
    ScopeExit ready([this] {
        manager_.TickInterval(state_.IntervalDuration);
        told_ = CurrentInputs();
        toldText_ = StatusText();
        ready_ = true;
        manager_.Ready(toldText_);
    });
    form_.FormCreate(view);
}

void ServiceReport::FormClose() {
    form_.FormClose();
    manager_.Stopping();  // the close went through: the settings are saved
}

void ServiceReport::OnTimer() {
    manager_.Alive();
    ScopeExit update([this] { UpdateStatus(); });
    form_.OnTimer();
}

void ServiceReport::OnPingButton() {
    form_.OnPingButton();
}

void ServiceReport::SessionEnding(SessionEndCause cause) {
    manager_.Stopping();
    form_.SessionEnding(cause);
}

}  // namespace tessarin
