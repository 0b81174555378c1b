#pragma once
// A file others read, replaced in one step: the metrics for node_exporter's textfile collector,
// which runs as a user of its own and must never read half a file.
#include <string>

namespace tessarin::linux_platform {

// Writes `bytes` to a new file beside `path` (mode 0644, never through a link, never over a
// file that is there), flushes it and renames it over `path`; false with `reason` when any step
// fails, and the new file is removed then. A link at `path` itself is replaced, not followed;
// the folder is reached under the files' rule (file_rule.h), so another user's link on the way
// is refused.
bool ReplacePublicFile(const std::string& path, const std::string& bytes, std::string& reason);

}  // namespace tessarin::linux_platform
