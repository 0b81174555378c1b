#pragma once
// VarnConfig.cfg: every setting, the report template, the ping targets with their error
// counts and the byte totals. Windows-1252 text, CR LF line ends, keys in brackets padded to
// 16 characters. Read once at start, written whole at close.
#include <string>

#include "platform/platform.h"
#include "state/monitor_state.h"

namespace tessarin {

enum class SplitResult { Empty = -2, NoSeparator = -1, Found = 0, Comment = 1 };

// Key: the first character whatever it is, then everything up to the first `separator` from
// the second character on, at most 24 characters of it; value: the rest after the separator.
// Nothing is trimmed. Key and value mean something only for Found.
SplitResult SplitConfigLine(const std::string& line, char separator, std::string& key,
                            std::string& value);

// The three built-in ping targets, in dotted form.
inline constexpr const char* kBuiltInTargets[3] = {"1.1.1.1", "8.8.8.8", "9.9.9.9"};

// Every setting to its built-in default; the traffic start is now.
void LoadDefaultSettings(MonitorState& state, Platform& platform);

// Applies the lines of a configuration file to the settings, over what they hold. Throws
// EConvertError at the first malformed number or address; what came before stays in effect.
void ApplyConfigText(MonitorState& state, const std::string& bytes);
// Reads ConfigFileName and answers the bytes it held. Throws EInOutError when it cannot be
// read, EConvertError as above.
std::string ReadConfigFile(MonitorState& state, Platform& platform);

// The whole file as written, stamped with the given date and time texts.
std::string FormatConfigText(const MonitorState& state, const std::string& dateText,
                             const std::string& timeText);
// Writes ConfigFileName anew and answers the bytes written. Throws EInOutError; the previous
// file then stays as it was.
std::string WriteConfigFile(const MonitorState& state, Platform& platform);

}  // namespace tessarin
