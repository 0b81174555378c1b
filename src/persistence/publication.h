#pragma once
// The upload of the statistic report by FTP, with the first route whose destination is the
// server's address taken out of the routing table for the time of the upload.
#include <string>

#include "platform/platform.h"
#include "state/monitor_state.h"

namespace tessarin {

// The name the report is stored under on the server: the part after the last "\", ":" or
// "/" of the local path.
std::string RemoteFileName(const std::string& localPath);

// The log line of an upload: the report, the server, whether it arrived and the server's last
// answer (its last line, control characters blanked, never the password).
std::string UploadLogLine(const MonitorState& state, bool arrived, const std::string& answer);

// No message is shown: a server that cannot be reached or refuses the login changes nothing
// but the upload; the outcome is one line of the log. The route is put back on every way out, also when the upload throws.
void PublishStatistics(const MonitorState& state, Platform& platform);

}  // namespace tessarin
