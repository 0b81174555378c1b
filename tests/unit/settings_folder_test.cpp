// The settings folder a copy started with --start-in-settings-folder works in: the folder of
// the configuration file it uses, on the simulated kernel and files.
#include <gtest/gtest.h>

#include <string>

#include "app/settings_folder.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_kernel.h"

namespace tessarin {
namespace {

TEST(SettingsFolder, TheWorkingFolderBecomesTheConfigurationFilesFolder) {
    const struct {
        const char* name;
        const char* executable;
        bool folderWritable;
        bool fileThere;        // VarnConfig.cfg next to the executable
        const char* ownFolder; // the user's settings folder; empty when none can be had
        const char* expected;
    } rows[] = {
        {"a copy in a folder of its own", "/home/user/t/tessarin", true, false, "/home/user/.config/tessarin/",
         "/home/user/t/"},
        {"installed", "/usr/bin/tessarin", false, false, "/home/user/.config/tessarin/", "/home/user/.config/tessarin/"},
        {"installed, a file next to it", "/usr/bin/tessarin", false, true, "/home/user/.config/tessarin/", "/usr/bin/"},
        {"installed, no folder of the user's", "/usr/bin/tessarin", false, false, "", "/usr/bin/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sim::SimKernel kernel;
        sim::SimFiles files;
        kernel.executablePath = row.executable;
        const std::string own = std::string(row.executable).substr(0, std::string(row.executable).find_last_of('/') + 1);
        if (!row.folderWritable) files.readOnlyFolders.insert(own);
        if (row.fileThere) files.files[own + "VarnConfig.cfg"] = "";
        files.userConfigFolder = row.ownFolder;
        EXPECT_EQ(SettingsFolder(kernel, files), row.expected);
        EXPECT_EQ(StartInSettingsFolder(kernel, files), "");
        EXPECT_EQ(kernel.workingFolder, row.expected);
    }
}

TEST(SettingsFolder, AFolderThatCannotBeEnteredIsToldWithTheReason) {
    sim::SimKernel kernel;
    sim::SimFiles files;
    kernel.executablePath = "/usr/bin/tessarin";
    files.readOnlyFolders.insert("/usr/bin/");
    kernel.workingFolderFailure = "Permission denied";
    EXPECT_EQ(StartInSettingsFolder(kernel, files),
              "Cannot start in the settings folder '/home/user/.config/tessarin/': Permission denied");
    EXPECT_EQ(kernel.workingFolder, "/home/user");

    kernel.workingFolderFailure.clear();
    kernel.executablePath.clear();
    EXPECT_EQ(StartInSettingsFolder(kernel, files),
              "Cannot start in the settings folder: the program's own path is unknown");
    EXPECT_EQ(kernel.workingFolder, "/home/user");
}

}  // namespace
}  // namespace tessarin
