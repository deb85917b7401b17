/*
 * Splits paths at either separator and creates folder chains, giving long paths the
 * extended-length form before each creation call.
 */
#include "base/core/PathFunctions.h"

#include <shlwapi.h>

#include <vector>

namespace {

size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"\\/"); }

// Paths past the classic limit need the extended-length prefix and backslashes.
std::wstring ForCreate(const std::wstring& path) {
    // Short paths and paths already prefixed pass through unchanged. A 300-character "C:/x/..."
    // becomes "\\?\C:\x\...", a UNC "\\srv\share\..." becomes "\\?\UNC\srv\share\...", and a
    // relative path only gets backslashes.
    if (path.size() < 248 || path.compare(0, 4, L"\\\\?\\") == 0) return path;
    std::wstring converted = path;
    for (wchar_t& c : converted) {
        if (c == L'/') c = L'\\';
    }
    if (converted.size() > 2 && converted[1] == L':') return L"\\\\?\\" + converted;
    if (converted.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + converted.substr(2);
    return converted;
}

}  // namespace

std::wstring ExtractFolder(const std::wstring& path) {
    size_t at = LastSeparator(path);
    return at == std::wstring::npos ? std::wstring() : path.substr(0, at);
}

std::wstring GetFileNameFromPath(const std::wstring& path) {
    size_t at = LastSeparator(path);
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

std::wstring GetFileExtension(const wchar_t* path) {
    if (!path) return L"";
    // The shell's lookup knows only "\\"; a dot before the last "/" is no extension.
    return ::PathFindExtensionW(GetFileNameFromPath(path).c_str());
}

std::wstring GetModuleFolder() {
    std::vector<wchar_t> buffer(2000);
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A result equal to the buffer size means the path was cut, so it counts as a failure.
    if (n == 0 || n >= buffer.size()) throw -1;
    return ExtractFolder(std::wstring(buffer.data(), n));
}

void AppendBackslash(std::wstring& path) {
    if (path.empty() || path.back() != L'\\') path += L'\\';
}

BOOL CreateDirectoryPath(const std::wstring& path) {
    if (path.empty()) return FALSE;
    // A folder is created at each separator whose previous character is neither ":" nor another
    // separator, which skips the drive root and the leading "\\" of UNC paths. For "C:\a\b" this
    // creates "C:\a", then "C:\a\b". Failures along the way, such as for folders that already
    // exist, are ignored.
    for (size_t i = 1; i < path.size(); ++i) {
        if ((path[i] == L'\\' || path[i] == L'/') && path[i - 1] != L':' && path[i - 1] != L'\\' &&
            path[i - 1] != L'/') {
            ::CreateDirectoryW(ForCreate(path.substr(0, i)).c_str(), nullptr);
        }
    }
    return ::CreateDirectoryW(ForCreate(path).c_str(), nullptr);
}
