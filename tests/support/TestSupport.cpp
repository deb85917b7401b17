/*
 * Helpers for the test programs: temporary folders, whole-file I/O, recursive folder removal and
 * environment lookups. ServerPort, ServerBaseUrl and ServerDir read the test server's settings
 * from the environment. Several helpers behave differently under Wine. ReachablePath and
 * RemoveTree swap path parts containing a double quote for their short names. UnixPath and
 * WindowsPath use Wine's kernel32 exports when present, and CWineVersionFor writes a per-program
 * Wine version key that lives as long as the object. ScreenShotScript only builds shell text;
 * running it is up to the caller.
 */
#include "TestSupport.h"

#include "base/core/ScopedHandle.h"
#include "base/core/StringConvert.h"

#include <windows.h>

#include <cstdlib>

namespace testsupport {

namespace {
// Makes every attempted folder name new, even when the tick count has not changed between tries.
unsigned g_counter = 0;
}

CTempDir::CTempDir(const std::wstring& hint) {
    wchar_t base[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, base);
    // Retries only while the name already exists. Any other error leaves m_path empty, so Path()
    // is empty and the destructor removes nothing. Example name: "velmora_4242_123456_1".
    for (;;) {
        wchar_t name[64];
        swprintf(name, 64, L"%ls_%lu_%u_%u", hint.c_str(), ::GetCurrentProcessId(), ::GetTickCount(), ++g_counter);
        std::wstring path = std::wstring(base) + name;
        if (::CreateDirectoryW(path.c_str(), nullptr)) {
            m_path = path;
            break;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
}

CTempDir::~CTempDir() {
    if (!m_path.empty()) RemoveTree(m_path);
}

std::wstring GetEnv(const wchar_t* name) {
    // Values of 4096 or more characters read as empty, the same as an unset variable.
    wchar_t buffer[4096];
    DWORD n = ::GetEnvironmentVariableW(name, buffer, 4096);
    if (n == 0 || n >= 4096) return L"";
    return std::wstring(buffer, n);
}

int ServerPort() {
    std::wstring port = GetEnv(L"VELMORA_TEST_PORT");
    // _wtoi turns a non-numeric value into 0, the same as none.
    return port.empty() ? 0 : _wtoi(port.c_str());
}

std::wstring ServerBaseUrl() {
    return L"http://127.0.0.1:" + std::to_wstring(ServerPort());
}

std::wstring ServerDir() {
    std::wstring dir = GetEnv(L"VELMORA_TEST_SERVER_DIR");
    // The variable holds a Unix path. Outside Wine, WindowsPath returns it unchanged.
    return dir.empty() ? dir : WindowsPath(ToUtf8(dir));
}

std::string ReadFileBytes(const std::wstring& path) {
    std::string data;
    CScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    if (!file) return data;
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) data.append(buffer, read);
    return data;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    CScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) return false;
    DWORD written = 0;
    // Empty input skips WriteFile and leaves a zero-length file; written stays 0, which matches
    // the size.
    BOOL ok =
        bytes.empty() || ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return ok && written == bytes.size();
}

bool FileExists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    CScopedFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!find) return names;
    do {
        // "." and ".." carry the directory attribute, so they are excluded too.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
    } while (::FindNextFileW(find.Get(), &data));
    return names;
}

void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW fd;
    // Closed before the folder itself is removed.
    if (CScopedFindHandle find{::FindFirstFileW((path + L"\\*").c_str(), &fd)}) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            // Uses the short name for entries with a double quote, as ReachablePath does.
            if (name.find(L'"') != std::wstring::npos && fd.cAlternateFileName[0]) name = fd.cAlternateFileName;
            std::wstring child = path + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(child.c_str());
            }
        } while (::FindNextFileW(find.Get(), &fd));
    }
    ::RemoveDirectoryW(path.c_str());
}

// The first part, such as a drive, is kept as is. Each later part is matched case-insensitively
// within the path built so far. For example, "C:\a\"b\c", where the quoted part's short name is
// "AB~1", becomes "C:\AB~1\c".
std::wstring ReachablePath(const std::wstring& path) {
    std::wstring reachable;
    size_t at = 0;
    for (;;) {
        const size_t end = path.find(L'\\', at);
        std::wstring part = path.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
        if (at > 0 && part.find(L'"') != std::wstring::npos) {
            WIN32_FIND_DATAW fd;
            if (CScopedFindHandle find{::FindFirstFileW((reachable + L"\\*").c_str(), &fd)}) {
                do {
                    if (_wcsicmp(fd.cFileName, part.c_str()) == 0 && fd.cAlternateFileName[0]) {
                        part = fd.cAlternateFileName;
                        break;
                    }
                } while (::FindNextFileW(find.Get(), &fd));
            }
        }
        // Backslashes go only between parts, so a trailing backslash in the input comes out as an
        // empty last part after one.
        if (at > 0) reachable += L'\\';
        reachable += part;
        if (end == std::wstring::npos) return reachable;
        at = end + 1;
    }
}

CWineVersionFor::CWineVersionFor(const std::wstring& exeName, const wchar_t* version)
    : m_key(L"Software\\Wine\\AppDefaults\\" + exeName) {
    if (!version) return;
    // The size is in bytes and includes the terminating null.
    m_applied = ::RegSetKeyValueW(HKEY_CURRENT_USER, m_key.c_str(), L"Version", REG_SZ, version,
                                  static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// The key is deleted whether or not a version was written.
CWineVersionFor::~CWineVersionFor() { ::RegDeleteKeyW(HKEY_CURRENT_USER, m_key.c_str()); }

// Forwards to the global-namespace converters.
std::string ToUtf8(const std::wstring& text) { return ::ToUtf8(text); }

std::wstring FromUtf8(const std::string& text) { return ::FromUtf8(text); }

std::string UnixPath(const std::wstring& windowsPath) {
    typedef char*(CDECL * UnixNameFn)(LPCWSTR);
    // Looked up once per process. Without Wine's export the result is empty. Wine's result is
    // freed with HeapFree on the process heap.
    static UnixNameFn fn = reinterpret_cast<UnixNameFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!fn) return {};
    char* name = fn(windowsPath.c_str());
    if (!name) return {};
    std::string result = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

std::wstring WindowsPath(const std::string& unixPath) {
    typedef WCHAR*(CDECL * DosNameFn)(LPCSTR);
    static DosNameFn fn = reinterpret_cast<DosNameFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    // Without Wine, the bytes are only converted from UTF-8.
    if (!fn) return FromUtf8(unixPath);
    WCHAR* name = fn(unixPath.c_str());
    if (!name) return {};
    std::wstring result = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

std::string ScreenShotScript(const std::string& folder, const std::string& name, const std::string& crop,
                             bool alsoPpm) {
    const std::string xwd = "'" + name + ".xwd'";
    // Each xwd try is limited to 20 seconds, and a failed try's partial file is removed, so the
    // non-empty test sees only a complete capture.
    std::string script = "cd '" + folder + "' || exit 1\n" + "rm -f '" + name + ".png' '" + name + ".ppm'\n" +
                         "for attempt in 1 2 3; do\n" + "  timeout 20 xwd -root -silent > " + xwd + " && break\n" +
                         "  rm -f " + xwd + "\n" + "done\n" + "if [ -s " + xwd + " ]; then\n" +
                         "  /usr/bin/convert " + xwd + (crop.empty() ? "" : " " + crop + " +repage") + " '" + name +
                         ".png'\n";
    // The PPM is made from the uncropped capture, at 8 bits per channel.
    if (alsoPpm) script += "  /usr/bin/convert " + xwd + " -depth 8 '" + name + ".ppm'\n";
    // The .done file is touched even when every capture failed, so a waiter can tell the script
    // ended.
    script += "fi\nrm -f " + xwd + "\ntouch '" + name + ".done'\n";
    return script;
}

}  // namespace testsupport
