#include "platform/win32/win32_file_viewer.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

namespace tessarin::win32 {

std::string Win32FileViewer::TemporaryFolder() {
    char folder[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH) return {};
    std::string text(folder, length);
    if (text.back() != '\\' && text.back() != '/') text += '\\';
    return text;
}

bool Win32FileViewer::Open(const std::string& path, std::string& reason) {
    // The core's paths are ANSI; the shell takes them in UTF-16.
    const int count = ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> wide(count > 0 ? static_cast<std::size_t>(count) : 1, L'\0');
    if (count > 0) ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), count);
    // Above 32 is success; the smaller values are the reasons.
    const auto answer = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide.data(), nullptr, nullptr, SW_SHOWNORMAL));
    if (answer > 32) return true;
    switch (answer) {
        case SE_ERR_NOASSOC: reason = "no program is set to open such files"; break;
        case ERROR_FILE_NOT_FOUND: reason = "the file is missing"; break;
        default: reason = "the shell answered " + std::to_string(answer); break;
    }
    return false;
}

}  // namespace tessarin::win32
