// The real kernel services: the instance lock is found by the user alone, not by the
// environment.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/linux_kernel.h"

namespace tessarin::linux_platform {
namespace {

TEST(InstanceLockTest, TwoCopiesMeetWhateverTheirRuntimeFolderVariableSays) {
    char a[] = "/tmp/tessarin-xdg-a-XXXXXX";
    char b[] = "/tmp/tessarin-xdg-b-XXXXXX";
    ASSERT_NE(mkdtemp(a), nullptr);
    ASSERT_NE(mkdtemp(b), nullptr);
    const std::string name = "TessarinLockTest-" + std::to_string(getpid());
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string before = saved != nullptr ? saved : "";

    setenv("XDG_RUNTIME_DIR", a, 1);
    LinuxKernel first;
    const Handle held = first.CreateMutexA(false, name);
    ASSERT_NE(held, 0u);
    EXPECT_EQ(first.GetLastError(), kErrorSuccess);

    const char* others[] = {b, nullptr};
    for (const char* other : others) {
        if (other != nullptr) setenv("XDG_RUNTIME_DIR", other, 1);
        else unsetenv("XDG_RUNTIME_DIR");
        LinuxKernel second;
        const Handle again = second.CreateMutexA(false, name);
        EXPECT_NE(again, 0u);
        EXPECT_EQ(second.GetLastError(), kErrorAlreadyExists) << (other != nullptr ? other : "(unset)");
        second.CloseHandle(again);
    }
    if (saved != nullptr) setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");

    const std::string folder = RuntimeDirectory();
    first.CloseHandle(held);
    unlink((folder + "/" + name + ".lock").c_str());
    rmdir(a);
    rmdir(b);
}

}  // namespace
}  // namespace tessarin::linux_platform
