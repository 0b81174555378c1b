#pragma once
// Which configuration file a run uses, and so where the files kept beside it go (the history).
#include <string>

#include "platform/files.h"
#include "platform/kernel.h"

namespace tessarin {

// The file named on the command line when there is one; else `fileName` next to the
// executable, where a file there is always the one read. Only a copy that has no file there
// and cannot make one (an installed copy) keeps it in the user's settings folder instead.
std::string ConfigFileInUse(Kernel& kernel, Files& files, const std::string& named, const std::string& fileName);

}  // namespace tessarin
