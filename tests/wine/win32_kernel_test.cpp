// The Windows kernel functions under Wine: the named mutex across two creations, the
// executable's path, and the working folder.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win32_kernel.h"
#include "windows_headers.h"

namespace tessarin::win32 {
namespace {

TEST(Kernel, ASecondMutexOfTheNameAnswersAlreadyExists) {
    Win32Kernel kernel;
    const std::string name = "tessarin-test-" + std::to_string(GetCurrentProcessId());
    const Handle first = kernel.CreateMutexA(true, name);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(kernel.GetLastError(), kErrorSuccess);
    const Handle second = kernel.CreateMutexA(true, name);
    EXPECT_EQ(kernel.GetLastError(), kErrorAlreadyExists);
    kernel.CloseHandle(second);
    kernel.CloseHandle(first);
    EXPECT_NE(kernel.ExecutablePath().find("win32_layer_tests.exe"), std::string::npos);
}

TEST(Kernel, TheWorkingFolderIsTheOneEnteredAndAFolderNotThereIsRefused) {
    Win32Kernel kernel;
    char before[MAX_PATH] = {};
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, before), 0u);
    char temporary[MAX_PATH] = {};
    ASSERT_NE(GetTempPathA(MAX_PATH, temporary), 0u);
    const std::string folder = std::string(temporary) + "tessarin-cwd-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    std::string reason;
    ASSERT_TRUE(kernel.SetCurrentDirectoryA(folder + "\\", reason)) << reason;
    // A relative name is made there.
    HANDLE file = CreateFileA("SERVER.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_NE(GetFileAttributesA((folder + "\\SERVER.TXT").c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_FALSE(kernel.SetCurrentDirectoryA(folder + "\\missing", reason));
    EXPECT_FALSE(reason.empty());
    char now[MAX_PATH] = {};
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, now), 0u);
    EXPECT_EQ(std::string(now), folder) << "a refused change leaves the folder as it was";

    ASSERT_TRUE(SetCurrentDirectoryA(before));
    DeleteFileA((folder + "\\SERVER.TXT").c_str());
    RemoveDirectoryA(folder.c_str());
}

}  // namespace
}  // namespace tessarin::win32
