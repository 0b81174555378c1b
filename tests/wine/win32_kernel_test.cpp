// The Windows kernel functions under Wine: the named mutex across two creations, and the
// executable's path.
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

}  // namespace
}  // namespace tessarin::win32
