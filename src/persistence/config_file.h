#pragma once
// VarnConfig.cfg: every setting, the report template, the ping targets with their error
// counts and the byte totals. Windows-1252 text, CR LF line ends, keys in brackets padded to
// 16 characters. Read once at start, written whole at close.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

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

// A value of the file that did not convert: where it stands, what it says, the conversion's
// own message ("'21x' is not a valid integer value"), and what the next save writes for that
// line once the whole file is read (nothing: the save leaves the line out).
struct ConfigProblem {
    std::size_t line = 0;  // from 1
    std::string key;       // as the file spells it, brackets and blanks included
    std::string value;
    std::string reason;
    std::optional<std::string> saved;
};

// Applies the lines of a configuration file to the settings, over what they hold, and answers
// the values that did not convert, in file order. Such a setting takes its default (a target
// line whose address did not convert adds no target; one whose count did not has count 0),
// and the reading goes on: one slip of the pen costs that one setting, not the rest.
std::vector<ConfigProblem> ApplyConfigText(MonitorState& state, const std::string& bytes);

struct ConfigRead {
    std::string bytes;  // the file as read
    std::vector<ConfigProblem> problems;
};
// Reads ConfigFileName and applies it as above. Throws EInOutError when it cannot be read;
// the settings then keep what they held.
ConfigRead ReadConfigFile(MonitorState& state, Platform& platform);
// One line per problem, for the error box: the file, the line, the key, the conversion's
// message and what the next save writes, as in
// "/path/VarnConfig.cfg, line 3, FTPServerPort: '21x' is not a valid integer value; the
// next save writes 21".
std::string ConfigProblemsText(const std::string& path, const std::vector<ConfigProblem>& problems);

// The whole file as written, stamped with the given date and time texts.
std::string FormatConfigText(const MonitorState& state, const std::string& dateText,
                             const std::string& timeText);
// Writes ConfigFileName anew and answers the bytes written. Throws EInOutError; the previous
// file then stays as it was.
std::string WriteConfigFile(const MonitorState& state, Platform& platform);

}  // namespace tessarin
