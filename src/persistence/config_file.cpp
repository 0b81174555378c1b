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

constexpr std::uint32_t kDefaultIntervalDuration = 1000;
constexpr std::uint32_t kDefaultPingInterval = 180000;
constexpr std::uint16_t kDefaultFtpServerPort = 21;
constexpr std::uint32_t kDefaultOutgoingDatarate = 131072;
constexpr std::uint32_t kDefaultIncomingDatarate = 786432;

void InstallBuiltInTargets(MonitorState& state) {
    state.PingTargetCount = 3;
    for (std::size_t i = 0; i < 3; ++i) state.PingTargets[i].Address = StrToAddr(kBuiltInTargets[i]);
    for (auto& target : state.PingTargets) target.Errors = 0;
}

// `named` receives the address of the target the line names once it converted, so it is known
// also when the count then does not convert.
void ApplyTargetLine(MonitorState& state, const std::string& value, std::optional<IPv4Address>& named) {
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
    // A count that does not convert is 0, the count of a new target; the target stays.
    PingTarget& target = state.PingTargets[state.PingTargetCount];
    target = PingTarget{address, 0};
    ++state.PingTargetCount;
    named = address;
    target.Errors = static_cast<std::uint16_t>(StrToInt(countText));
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
}

// The default of a numeric setting whose value did not convert.
void ApplyDefault(MonitorState& state, const std::string& key) {
    if (key == kIntervalDuration) state.IntervalDuration = kDefaultIntervalDuration;
    else if (key == kPingInterval) state.PingInterval = kDefaultPingInterval;
    else if (key == kFtpServerPort) state.FTPServerPort = kDefaultFtpServerPort;
    else if (key == kOutgoingDatarate) state.OutgoingDatarate = kDefaultOutgoingDatarate;
    else if (key == kIncomingDatarate) state.IncomingDatarate = kDefaultIncomingDatarate;
}

// What the save writes after the key, from the settings as the whole file left them.
std::string SavedValue(const MonitorState& state, const std::string& key) {
    if (key == kIntervalDuration) return std::to_string(state.IntervalDuration);
    if (key == kPingInterval) return std::to_string(state.PingInterval);
    if (key == kFtpServerPort) return std::to_string(state.FTPServerPort);
    if (key == kOutgoingDatarate) return std::to_string(state.OutgoingDatarate);
    return std::to_string(state.IncomingDatarate);
}

std::optional<std::string> SavedTarget(const MonitorState& state, std::optional<IPv4Address> address) {
    if (!address) return std::nullopt;
    for (std::size_t i = 0; i < state.PingTargetCount; ++i) {
        const PingTarget& target = state.PingTargets[i];
        if (target.Address == *address) return AddrToStr(target.Address) + ";" + std::to_string(target.Errors);
    }
    return std::nullopt;
}

// "[FTPServerPort   ]" as "FTPServerPort".
std::string KeyName(const std::string& key) {
    std::string name = key;
    if (!name.empty() && name.front() == '[') name.erase(0, 1);
    if (!name.empty() && name.back() == ']') name.pop_back();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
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
    state.PingInterval = kDefaultPingInterval;
    state.IntervalDuration = kDefaultIntervalDuration;
    InstallBuiltInTargets(state);
    state.IncomingDatarate = kDefaultIncomingDatarate;
    state.OutgoingDatarate = kDefaultOutgoingDatarate;
    state.TrafficSinceDate = ShortText(platform.toolkit.DateToStr(Today(platform.kernel)));
    state.TrafficSinceTime = ShortText(platform.toolkit.TimeToStr(CurrentTime(platform.kernel)));
    state.IncomingTraffic = 0;
    state.OutgoingTraffic = 0;
    state.ISP_SystemeName = "T-Online";
    state.FTPServerAddress = "upload.tessarin.invalid";  // never resolves: nothing leaves before the user names a server
    state.FTPServerPort = kDefaultFtpServerPort;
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

std::vector<ConfigProblem> ApplyConfigText(MonitorState& state, const std::string& bytes) {
    state.PingTargetCount = 0;
    state.StatisticLines.clear();
    std::vector<ConfigProblem> problems;
    // The target a problem's line names, when its address converted.
    std::vector<std::optional<IPv4Address>> problemTargets;
    std::size_t start = 0;
    std::size_t lineNumber = 0;
    // At least one line is read, so an empty file is one empty line.
    do {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        std::erase(line, '\r');
        start = end + 1;
        ++lineNumber;

        if (line.size() > kMaxSettingLine && line[0] != '#') continue;
        std::string key;
        std::string value;
        if (SplitConfigLine(line, '=', key, value) != SplitResult::Found) continue;
        std::optional<IPv4Address> target;
        try {
            if (key == kPingIpListEntry) ApplyTargetLine(state, value, target);
            else ApplySetting(state, key, value);
        } catch (const EConvertError& error) {
            ApplyDefault(state, key);
            problems.push_back(ConfigProblem{lineNumber, key, value, error.what(), std::nullopt});
            problemTargets.push_back(target);
        }
    } while (start < bytes.size());
    if (state.PingTargetCount == 0) InstallBuiltInTargets(state);
    // Said once the whole file is read: a later line of the same key has the last word.
    for (std::size_t i = 0; i < problems.size(); ++i) {
        ConfigProblem& problem = problems[i];
        problem.saved = problem.key == kPingIpListEntry ? SavedTarget(state, problemTargets[i])
                                                        : SavedValue(state, problem.key);
    }
    return problems;
}

ConfigRead ReadConfigFile(MonitorState& state, Platform& platform) {
    ConfigRead read;
    std::string reason;
    if (!platform.files.ReadWholeFile(state.ConfigFileName, read.bytes, reason)) {
        throw EInOutError("Cannot read the configuration file '" + state.ConfigFileName + "': " +
                          reason);
    }
    read.problems = ApplyConfigText(state, read.bytes);
    return read;
}

std::string ConfigProblemsText(const std::string& path, const std::vector<ConfigProblem>& problems) {
    std::string text;
    for (const ConfigProblem& problem : problems) {
        if (!text.empty()) text += "\n";
        text += path + ", line " + std::to_string(problem.line) + ", " + KeyName(problem.key);
        // The conversion quotes only the part it tripped over; a target line is shown whole.
        if (problem.reason.rfind("'" + problem.value + "'", 0) != 0) text += " '" + problem.value + "'";
        text += ": " + problem.reason;
        text += problem.saved ? "; the next save writes " + *problem.saved : "; the next save leaves this line out";
    }
    return text;
}

std::string FormatConfigText(const MonitorState& state, const std::string& dateText,
                             const std::string& timeText) {
    std::string out;
    // "#Salvanderis " and the main window's caption, as the file has always begun.
    AddLine(out, "#Salvanderis Internetsecurity and Tessarin V2.0");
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
