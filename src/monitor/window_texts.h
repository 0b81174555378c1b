#pragma once
// Every caption, status and box text the window shows and every line the log gets for them,
// in one place, as pure functions of what they show. Texts are the system's own, spelling
// included. The toolkit holds none: it is handed the window's fixed texts with the window.
#include <cstdint>
#include <string>

#include "base/ipv4_address.h"
#include "platform/main_view.h"
#include "record/recorder.h"

namespace tessarin {

inline constexpr const char* kMainWindowCaption = "Internetsecurity and Tessarin V2.0";
// What a label shows when the window has just been built, before the core sets anything.
const char* LoadTimeText(Caption label);
// Asked under the error of a close whose save failed, so a file that can never be written
// cannot keep the window from closing. Keeping the window open is the default answer.
inline constexpr const char* kCloseAnywayQuestion =
    "Close anyway? The totals and error counts since the last save are then lost.";
inline constexpr const char* kCloseAnywayButton = "Close anyway";
inline constexpr const char* kKeepOpenButton = "Keep open";
// The window's fixed texts, as the toolkit is handed them with the window.
MainWindowTexts MainWindowFixedTexts();

// Caption::InternetAddress: "IP :  " and the dotted address.
std::string InternetAddressCaption(IPv4Address address);
// Caption::InternetSince and Caption::TrafficSince: "since: <date> at <time>".
std::string SinceCaption(const std::string& date, const std::string& time);
// Caption::BytesIn and Caption::BytesOut: the total, "<n> Bytes".
std::string BytesCaption(std::int64_t bytes);
// Caption::RateIn and Caption::RateOut: bytes per second in units of 128, "<n> KBps".
std::string RateCaption(std::int64_t bytesPerSecond);
// The log line for a caption's text: the captions whose text alone does not say what it
// counts carry a word in front ("In: 12 Bytes"); the others stand as they are.
std::string CaptionLogLine(Caption label, const std::string& text);

// The status line.
inline constexpr const char* kStatusConnectionLost = "Internetconnetion lost";
inline constexpr const char* kStatusConnectionFound = "Internetconnection found";
inline constexpr const char* kStatusReestablished = "Internetconnection (re)established";
inline constexpr const char* kStatusInvalidParameter = "Error: Invalid Parameter";
inline constexpr const char* kStatusUnknownError = "unknown Error occured";
inline constexpr const char* kStatusPingFailed = "ping failed";
// "pinging <address> ..." while a request is out.
std::string PingingStatus(IPv4Address target);
// "<due>: ping <address> in <ms>ms" for a reply, with the replies still due.
std::string ReplyStatus(unsigned due, IPv4Address from, std::int32_t roundtime);

// The window's menu: its one item, the picture it writes, the error box when it cannot, and the
// log line when it could.
inline constexpr const char* kHistoryMenuItem = "History...";
inline constexpr const char* kHistoryPictureFileName = "tessarin-history.svg";
std::string HistoryPictureError(const std::string& reason);
std::string HistoryPictureLogLine(const std::string& path);

// The status bar's hover text, one line: the last hour's loss per target and its outages, and
// the last upload's outcome with the server's answer.
std::string StatusHintText(const RecentLine& line);

// The log line beside the "No ICMP available" box: how to give `program` the right to ping.
std::string NoIcmpLogLine(const std::string& program);

}  // namespace tessarin
