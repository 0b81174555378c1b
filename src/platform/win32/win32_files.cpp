#include "platform/win32/win32_files.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <memory>

#include "base/file_paths.h"

namespace tessarin::win32 {

namespace {

std::string LastErrorText() {
    return SystemErrorText(::GetLastError());
}

struct HandleCloser {
    void operator()(void* handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

bool WriteAll(HANDLE file, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 20));
        DWORD n = 0;
        if (!::WriteFile(file, bytes.data() + written, chunk, &n, nullptr)) return false;
        written += n;
    }
    return true;
}

// The current user's SID, in `buffer`; null when it cannot be had.
PSID CurrentUserSid(std::unique_ptr<BYTE[]>& buffer) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    FileHandle tokenGuard(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return nullptr;
    buffer.reset(new BYTE[size]);
    if (!::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) return nullptr;
    return reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid;
}

// A security descriptor that admits the current user alone; null when it cannot be built,
// and the file then gets the folder's inherited rights.
PSECURITY_DESCRIPTOR OwnerOnlyDescriptor() {
    std::unique_ptr<BYTE[]> buffer;
    const PSID user = CurrentUserSid(buffer);
    char* sid = nullptr;
    if (user == nullptr || !::ConvertSidToStringSidA(user, &sid)) return nullptr;
    // Protected (no inherited entries), full access for the user only.
    const std::string sddl = std::string("D:P(A;;FA;;;") + sid + ")";
    ::LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
        return nullptr;
    }
    return descriptor;
}

// A symbolic link (or another reparse point) that another user could have put in a folder
// they can write.
constexpr const char* kForeignLink = "Refusing to follow a link owned by another user";

// Whether the object open as `entry` (with READ_CONTROL) is owned by this user, the
// administrators or the system: the owners whose links are followed.
bool HasTrustedOwner(HANDLE entry) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    std::unique_ptr<BYTE[]> buffer;
    const PSID user = CurrentUserSid(buffer);
    const bool trusted = owner != nullptr && ((user != nullptr && ::EqualSid(owner, user)) ||
                                              ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                                              ::IsWellKnownSid(owner, WinLocalSystemSid));
    ::LocalFree(descriptor);
    return trusted;
}

// Whether `path` is a reparse point of an owner whose links are not followed. What cannot be
// opened to look is left to the open that follows, which answers for it.
bool IsForeignLink(const std::string& path) {
    FileHandle entry(::CreateFileA(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info {};
    if (entry.get() == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(entry.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return false;
    }
    return !HasTrustedOwner(entry.get());
}

}  // namespace

std::string SystemErrorText(unsigned long code) {
    char* text = nullptr;
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = n != 0 && text != nullptr ? std::string(text, n) : "Error " + std::to_string(code);
    if (text != nullptr) ::LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
        out.pop_back();
    }
    return out;
}

bool Win32Files::FileExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Win32Files::IsWritableFolder(const std::string& folder) {
    // The access rights say little (Program Files admits administrators, UAC then refuses):
    // whether a file can be made there is the answer. The probe file goes at once.
    std::string probe = folder.empty() ? std::string(".\\") : folder;
    if (probe.back() != '\\' && probe.back() != '/') probe += '\\';
    probe += "tessarin-" + std::to_string(::GetCurrentProcessId()) + ".probe";
    HANDLE file = ::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    return true;
}

std::string Win32Files::UserConfigFolder() {
    char appData[MAX_PATH] = {};
    if (::SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                           appData) != S_OK) {
        return {};
    }
    const std::string folder = std::string(appData) + "\\Tessarin";
    if (!::CreateDirectoryA(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return {};
    }
    const DWORD attributes = ::GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {};
    return folder + "\\";
}

bool Win32Files::ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason) {
    FileHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        reason = LastErrorText();
        return false;
    }
    bytes.clear();
    char buffer[65536];
    while (true) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
            reason = LastErrorText();
            return false;
        }
        if (n == 0) return true;
        bytes.append(buffer, n);
    }
}

bool Win32Files::WriteWholeFile(const std::string& path, const std::string& bytes, std::string& reason) {
    // Another user's link is refused before anything is opened through it. The look and the
    // open are two steps; only a user who can write the folder could swap the name between
    // them, and making a symbolic link at all needs a right ordinary users do not hold.
    if (IsForeignLink(path)) {
        reason = kForeignLink;
        return false;
    }
    FileHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE || !WriteAll(file.get(), bytes)) {
        reason = LastErrorText();
        return false;
    }
    return true;
}

void Win32Files::RemoveLeftoverTemporaries(const std::string& path) {
    const std::string folder = ExtractFilePath(path);
    const std::string stem = ExtractFileName(path) + ".new-";
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA((path + ".new-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
        // Only the names this program gives its temporary files: the stem and a process id.
        if (name.find_first_not_of("0123456789", stem.size()) != std::string::npos) continue;
        ::DeleteFileA((folder + name).c_str());
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
}

bool Win32Files::ReplacePrivateFile(const std::string& path, const std::string& bytes,
                                    std::string& reason) {
    const std::string temp = path + ".new-" + std::to_string(::GetCurrentProcessId());
    PSECURITY_DESCRIPTOR descriptor = OwnerOnlyDescriptor();
    SECURITY_ATTRIBUTES attributes {sizeof attributes, descriptor, FALSE};
    // A new file of our own, never what the name already holds: a link planted at the
    // temporary name would otherwise take the text to its target. A leftover of ours (or such
    // a link) is removed first; DeleteFileA removes a link itself, not what it leads to.
    auto create = [&] {
        return ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, descriptor != nullptr ? &attributes : nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    HANDLE file = create();
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS && ::DeleteFileA(temp.c_str())) {
        file = create();
    }
    if (descriptor != nullptr) ::LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE) {
        reason = LastErrorText();
        return false;
    }
    const bool written = WriteAll(file, bytes) && ::FlushFileBuffers(file);
    if (!written) reason = LastErrorText();
    ::CloseHandle(file);
    // One step: the old file stays whole until the new one takes its name.
    if (!written || !::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (written) reason = LastErrorText();
        ::DeleteFileA(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace tessarin::win32
