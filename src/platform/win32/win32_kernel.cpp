#include "platform/win32/win32_kernel.h"

#include "platform/win32/win32_files.h"

#include <windows.h>

#include <vector>

namespace tessarin::win32 {

Handle Win32Kernel::CreateMutexA(bool initialOwner, const std::string& name) {
    // The system answers a handle to the existing mutex too, with ERROR_ALREADY_EXISTS as the
    // last error; the kernel releases it when the process ends, also on a crash.
    HANDLE mutex = ::CreateMutexA(nullptr, initialOwner ? TRUE : FALSE, name.c_str());
    return reinterpret_cast<Handle>(mutex);
}

std::uint32_t Win32Kernel::GetLastError() {
    return ::GetLastError();
}

bool Win32Kernel::CloseHandle(Handle handle) {
    return handle != 0 && ::CloseHandle(reinterpret_cast<HANDLE>(handle)) != FALSE;
}

void Win32Kernel::GetLocalTime(SystemTime& time) {
    SYSTEMTIME now {};
    ::GetLocalTime(&now);
    time.year = now.wYear;
    time.month = now.wMonth;
    time.dayOfWeek = now.wDayOfWeek;
    time.day = now.wDay;
    time.hour = now.wHour;
    time.minute = now.wMinute;
    time.second = now.wSecond;
    time.milliseconds = now.wMilliseconds;
}

void Win32Kernel::Sleep(std::uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

std::string Win32Kernel::ExecutablePath() {
    // The answer fills the buffer exactly when the path was cut: grow until it fits.
    std::vector<char> buffer(MAX_PATH);
    while (buffer.size() <= 32768) {
        const DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

bool Win32Kernel::SetCurrentDirectoryA(const std::string& folder, std::string& reason) {
    if (::SetCurrentDirectoryA(folder.c_str())) return true;
    reason = SystemErrorText(::GetLastError());
    return false;
}

}  // namespace tessarin::win32
