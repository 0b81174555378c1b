#pragma once
// The files' rule (file_rule.h) as the calls SQLite's POSIX layer makes, for the record's
// database: every file it opens is reached under the rule and handed over as a descriptor.
#include "platform/record_file_calls.h"

namespace tessarin::linux_platform {

// The calls, made under the rule:
// - open: the walk of file_rule.h, the last name opened with O_NOFOLLOW (and O_NONBLOCK, so a
//   FIFO never holds the open up); only a regular file of this user's or root's is handed over,
//   or a folder opened read-only (SQLite syncs the folder of a new file). A new file is made
//   private (0600), and an existing one of this user's loses what others may do with it.
// - readlink: the link's folder reached under the rule, and the link read only when it is this
//   user's own or root's, so SQLite's own resolution of the name never follows a planted one.
// - unlink: the name itself removed in its folder reached under the rule.
// - fchmod: never more than the owner's bits; fchown: nothing, so a file the program makes
//   stays its own (SQLite as root would hand a new -wal to the owner of the database file).
const RecordFileCalls& RecordFileRule();

}  // namespace tessarin::linux_platform
