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

// Nothing is reported: a server that cannot be reached or refuses the login changes nothing
// but the upload. The route is put back on every way out, also when the upload throws.
void PublishStatistics(const MonitorState& state, Platform& platform);

}  // namespace tessarin
