#pragma once
// The upload of the statistic report by FTP, with the host route to the server's address
// taken out of the routing table for the time of the upload.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "state/monitor_state.h"

namespace tessarin {

// True for an address that no FTP server can have: 0.0.0.0/8, multicast, 255.255.255.255,
// and the own or broadcast address of a network that `table` (the forward table) holds a
// connected route to.
bool CannotBeServer(IPv4Address address, const ForwardTable& table);

// The name the report is stored under on the server: the part after the last "\", ":" or
// "/" of the local path.
std::string RemoteFileName(const std::string& localPath);

// `text` with every occurrence of `password` cut out ("***" for each run of bytes that
// occurrences cover), letters matched in either case; wherever it stands, also inside a
// longer word: a short password masks more than it must, and nothing of it is ever shown.
std::string MaskPassword(const std::string& text, const std::string& password);

// The log line of an upload: the report, the server, whether it arrived and the server's last
// answer (its last line, control characters blanked, never the password). The password is
// cut out of the answer as it came, before anything is blanked (MaskPassword).
std::string UploadLogLine(const MonitorState& state, bool arrived, const std::string& answer);
// The server's last answer as the log line has it: its last line, the password cut out,
// control characters blanked; empty when there was none.
std::string UploadAnswerText(const MonitorState& state, const std::string& answer);

// What became of an upload: whether the report arrived, and the server's last answer
// (UploadAnswerText), or, when nothing was sent, why not.
struct UploadResult {
    bool arrived = false;
    std::string answer;
};

// Uploads `report`, the bytes just written to ServerFileName, under that file's name. The
// bytes are sent from memory, never read back from the file: the file may have been replaced
// during the pause. No message is shown: a server that cannot be reached or refuses the login
// changes nothing but the upload; the outcome is one line of the log. `table` is the sorted
// forward table of this announcement (empty when it could not be read): the host route to the
// server is looked for in it and taken out for the upload, and put back on every way out, also
// when the upload throws. A name that does not resolve, or an address no server can have,
// uploads nothing and touches no route: one line of the log says so. Answers the outcome.
UploadResult PublishStatistics(const MonitorState& state, Platform& platform, const std::string& report,
                               const ForwardTable& table);

}  // namespace tessarin
