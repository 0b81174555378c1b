#include "persistence/config_file.h"

#include <algorithm>
#include <string_view>

#include "base/errors.h"

namespace tessarin {

namespace {

constexpr std::size_t kKeyLength = 24;
// Longer setting lines are ignored, so no value of 255 characters or more reaches the value
// conversions. Comment lines have no limit.
constexpr std::size_t kMaxSettingLine = 254;

constexpr const char* kServerFileName = "[ServerFileName  ]";
constexpr const char* kIspSystemeName = "[ISP_SystemeName ]";
constexpr const char* kIntervalDuration = "[IntervalDuration]";
constexpr const char* kPingInterval = "[PingInterval    ]";
constexpr const char* kFtpServerAddress = "[FTPServerAddress]";
constexpr const char* kFtpServerPort = "[FTPServerPort   ]";
constexpr const char* kFtpUserName = "[FTP_UserName    ]";
constexpr const char* kFtpPassword = "[FTP_Password    ]";
constexpr const char* kStatisticTxtLine = "[StatisticTXTLine]";
constexpr const char* kOutgoingDatarate = "[OutgoingDatarate]";
constexpr const char* kIncomingDatarate = "[IncomingDatarate]";
constexpr const char* kOutgoingTraffic = "[OutgoingTraffic ]";
constexpr const char* kIncomingTraffic = "[IncomingTraffic ]";
constexpr const char* kTrafficSinceDate = "[TrafficSinceDate]";
constexpr const char* kTrafficSinceTime = "[TrafficSinceTime]";
constexpr const char* kPingIpListEntry = "[PingIPListEntry ]";

const std::string kRule(65, '-');

void InstallBuiltInTargets(MonitorState& state) {
    state.PingTargetCount = 3;
    for (std::size_t i = 0; i < 3; ++i) state.PingTargets[i].Address = StrToAddr(kBuiltInTargets[i]);
    for (auto& target : state.PingTargets) target.Errors = 0;
}

void ApplyTargetLine(MonitorState& state, const std::string& value) {
    std::string addressText;
    std::string countText;
    if (SplitConfigLine(value, ';', addressText, countText) != SplitResult::Found) return;
    const IPv4Address address = StrToAddr(addressText);
    const auto inUse = state.PingTargets.begin() + state.PingTargetCount;
    if (std::any_of(state.PingTargets.begin(), inUse,
                    [&](const PingTarget& t) { return t.Address == address; })) {
        return;  // the first line of an address wins, with its count
    }
    if (state.PingTargetCount >= kPingTargetSlots) return;  // the table is full
    const auto errors = static_cast<std::uint16_t>(StrToInt(countText));
    state.PingTargets[state.PingTargetCount] = PingTarget{address, errors};
    ++state.PingTargetCount;
}

void ApplySetting(MonitorState& state, const std::string& key, const std::string& value) {
    if (key == kServerFileName) state.ServerFileName = value;
    else if (key == kIspSystemeName) state.ISP_SystemeName = value;
    else if (key == kIntervalDuration) state.IntervalDuration = StrToUInt32(value);
    else if (key == kPingInterval) state.PingInterval = StrToUInt32(value);
    else if (key == kFtpServerAddress) state.FTPServerAddress = value;
    else if (key == kFtpServerPort) state.FTPServerPort = static_cast<std::uint16_t>(StrToInt(value));
    else if (key == kFtpUserName) state.FTP_UserName = value;
    else if (key == kFtpPassword) state.FTP_Password = value;
    else if (key == kStatisticTxtLine) state.StatisticLines.push_back(value);
    else if (key == kOutgoingDatarate) state.OutgoingDatarate = StrToUInt32(value);
    else if (key == kIncomingDatarate) state.IncomingDatarate = StrToUInt32(value);
    else if (key == kOutgoingTraffic) state.OutgoingTraffic = ParseDecimal64(value);
    else if (key == kIncomingTraffic) state.IncomingTraffic = ParseDecimal64(value);
    else if (key == kTrafficSinceDate) state.TrafficSinceDate = ShortText(value);
    else if (key == kTrafficSinceTime) state.TrafficSinceTime = ShortText(value);
    else if (key == kPingIpListEntry) ApplyTargetLine(state, value);
}

void AddLine(std::string& out, std::string_view line) {
    out.append(line);
    out.append("\r\n");
}

void AddSetting(std::string& out, const char* key, const std::string& value) {
    out.append(key);
    out.push_back('=');
    AddLine(out, value);
}

}  // namespace

SplitResult SplitConfigLine(const std::string& line, char separator, std::string& key,
                            std::string& value) {
    if (line.empty()) return SplitResult::Empty;
    if (line[0] == '#') return SplitResult::Comment;
    const std::size_t sep = line.find(separator, 1);
    if (sep == std::string::npos) return SplitResult::NoSeparator;
    key = line.substr(0, std::min(sep, kKeyLength));
    value = line.substr(sep + 1);
    return SplitResult::Found;
}

void LoadDefaultSettings(MonitorState& state, Platform& platform) {
    state.ServerFileName = "SERVER.TXT";
    state.PingInterval = 180000;
    state.IntervalDuration = 1000;
    InstallBuiltInTargets(state);
    state.IncomingDatarate = 786432;
    state.OutgoingDatarate = 131072;
    state.TrafficSinceDate = ShortText(platform.toolkit.DateToStr(Today(platform.kernel)));
    state.TrafficSinceTime = ShortText(platform.toolkit.TimeToStr(CurrentTime(platform.kernel)));
    state.IncomingTraffic = 0;
    state.OutgoingTraffic = 0;
    state.ISP_SystemeName = "T-Online";
    state.FTPServerAddress = "upload.tessarin.invalid";  // never resolves: nothing leaves before the user names a server
    state.FTPServerPort = 21;
    state.FTP_UserName = ".";
    state.FTP_Password = "*";
    state.StatisticLines = {
        "orvandelith`s Internet Tessarin 2.0 IP-publication",
        kRule,
        "Serverstart  : __DATE__ at __TIME__",
        "Serverver.   : 2.0.2.6 beta",
        "",
        "TrafficCount : since __TDTE__ at __TTME__",
        "incomed Bytes: __INTR__",
        "outgone Bytes: __OUTR__",
        "",
        "LocalAreaIP  : __ETH1__",
        "LocalINetIP  : __ETH0__",
        "InternetIP   : __INET__ (since __IDTE__ at __ITME__)",
        "Services     : Orvandelith WLAN Authorisationserver",
        kRule,
        "(orvandelith-subnet WLAN <--> LAN)" + std::string(26, ' ') + "by orvandelith",
    };
}

void ApplyConfigText(MonitorState& state, const std::string& bytes) {
    state.PingTargetCount = 0;
    state.StatisticLines.clear();
    std::size_t start = 0;
    // At least one line is read, so an empty file is one empty line.
    do {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        std::erase(line, '\r');
        start = end + 1;

        if (line.size() > kMaxSettingLine && line[0] != '#') continue;
        std::string key;
        std::string value;
        if (SplitConfigLine(line, '=', key, value) != SplitResult::Found) continue;
        ApplySetting(state, key, value);
    } while (start < bytes.size());
    if (state.PingTargetCount == 0) InstallBuiltInTargets(state);
}

std::string ReadConfigFile(MonitorState& state, Platform& platform) {
    std::string bytes;
    std::string reason;
    if (!platform.files.ReadWholeFile(state.ConfigFileName, bytes, reason)) {
        throw EInOutError("Cannot read the configuration file '" + state.ConfigFileName + "': " +
                          reason);
    }
    ApplyConfigText(state, bytes);
    return bytes;
}

std::string FormatConfigText(const MonitorState& state, const std::string& dateText,
                             const std::string& timeText) {
    std::string out;
    AddLine(out, std::string("#Salvanderis ") + kMainWindowCaption);
    AddLine(out, "#automatic created configfile, last change: " + dateText + " at " + timeText);
    AddSetting(out, kServerFileName, state.ServerFileName);
    AddSetting(out, kIspSystemeName, state.ISP_SystemeName);
    AddSetting(out, kIntervalDuration, std::to_string(state.IntervalDuration));
    AddSetting(out, kPingInterval, std::to_string(state.PingInterval));
    AddLine(out, "#FTP-Server Information for uploading the Server-Statistics...");
    AddSetting(out, kFtpServerAddress, state.FTPServerAddress);
    AddSetting(out, kFtpServerPort, std::to_string(state.FTPServerPort));
    AddSetting(out, kFtpUserName, state.FTP_UserName);
    AddSetting(out, kFtpPassword, state.FTP_Password);
    for (const auto& line : state.StatisticLines) AddSetting(out, kStatisticTxtLine, line);
    AddLine(out, "#Information for real Internet-Datarate in case of asyncronosy");
    AddLine(out, "#all Datarates are given in full Bits per second");
    AddSetting(out, kOutgoingDatarate, std::to_string(state.OutgoingDatarate));
    AddSetting(out, kIncomingDatarate, std::to_string(state.IncomingDatarate));
    AddLine(out, "#protokolls InternetTraffik in Bytes with following Data");
    AddSetting(out, kOutgoingTraffic, Int64ToStr(state.OutgoingTraffic));
    AddSetting(out, kIncomingTraffic, Int64ToStr(state.IncomingTraffic));
    AddSetting(out, kTrafficSinceDate, state.TrafficSinceDate);
    AddSetting(out, kTrafficSinceTime, state.TrafficSinceTime);
    AddLine(out, "#IP-Address List and Number of occured Errors...");
    for (std::size_t i = 0; i < state.PingTargetCount; ++i) {
        const auto& target = state.PingTargets[i];
        AddSetting(out, kPingIpListEntry,
                   AddrToStr(target.Address) + ";" + std::to_string(target.Errors));
    }
    return out;
}

std::string WriteConfigFile(const MonitorState& state, Platform& platform) {
    const std::string text =
        FormatConfigText(state, platform.toolkit.DateToStr(Today(platform.kernel)),
                         platform.toolkit.TimeToStr(CurrentTime(platform.kernel)));
    std::string reason;
    if (!platform.files.ReplacePrivateFile(state.ConfigFileName, text, reason)) {
        throw EInOutError("Cannot write the configuration file '" + state.ConfigFileName + "': " +
                          reason);
    }
    return text;
}

}  // namespace tessarin
