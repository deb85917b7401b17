/*
 * Helpers that make sure COM components and a .NET library are registered. Paths are built from
 * the system folder, the common-files folder or the .NET install root, and DLLs are registered by
 * calling their own export. IsComClassAvailable tries the ProgID first and registers the
 * system-folder library only when that lookup fails. RegisterOstrabridge builds a command line
 * from the registry's .NET root and starts it without waiting.
 */
#include "shell/startup/ComponentRegistration.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "base/core/ScopedHandle.h"
#include "shell/os/CommandLineStart.h"

std::wstring CComponentRegistration::SystemFolderFile(const std::wstring& name) {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    // 0 means failure; a length at or above MAX_PATH is the size that would have been needed,
    // meaning the folder did not fit.
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    return std::wstring(folder) + L"\\" + name;
}

bool CComponentRegistration::RegisterServerDll(const std::wstring& fullPath, bool trace) {
    bool registered = false;
    // Relative paths are refused, so LoadLibraryExW never searches for the file.
    if (!fullPath.empty() && !::PathIsRelativeW(fullPath.c_str())) {
        // LOAD_WITH_ALTERED_SEARCH_PATH makes the library's own folder the starting point for
        // finding its dependencies.
        CScopedLibrary library(::LoadLibraryExW(fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        if (library) {
            typedef HRESULT(STDAPICALLTYPE * RegisterFunction)();
            const RegisterFunction registerServer =
                reinterpret_cast<RegisterFunction>(::GetProcAddress(library.Get(), "DllRegisterServer"));
            registered = registerServer && SUCCEEDED(registerServer());
        }
    }
    if (!registered && trace) ::OutputDebugStringW(L"DLLRegisterServer() Failed.\n");
    return registered;
}

bool CComponentRegistration::IsComClassAvailable(const std::wstring& progId, const std::wstring& libraryName) {
    CLSID clsid;
    if (SUCCEEDED(::CLSIDFromProgID(progId.c_str(), &clsid))) return true;
    const std::wstring path = SystemFolderFile(libraryName);
    // With no file present there is nothing to register, so the result is false without trying.
    if (path.empty() || ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    return RegisterServerDll(path, false) && SUCCEEDED(::CLSIDFromProgID(progId.c_str(), &clsid));
}

std::wstring CComponentRegistration::DotNet20Folder() {
    CScopedRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\.NETFramework", 0, KEY_READ, key.Receive()) !=
        ERROR_SUCCESS) {
        return std::wstring();
    }
    wchar_t root[MAX_PATH + 1] = {};
    // One character short of the buffer, so a value stored without a terminator still ends in one
    // of the buffer's zeros.
    DWORD size = MAX_PATH * sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key.Get(), L"InstallRoot", nullptr, &type, reinterpret_cast<BYTE*>(root), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::wstring();
    }
    std::wstring folder(root);
    if (folder.empty()) return folder;
    // For example, a root of "C:\X" becomes "C:\X\v2.0.50727".
    if (folder.back() != L'\\') folder += L'\\';
    return folder + L"v2.0.50727";
}

std::wstring CComponentRegistration::OstrabridgeCommandLine(const std::wstring& programFolder,
                                                            const std::wstring& dotNetFolder) {
    if (dotNetFolder.empty()) return std::wstring();
    std::wstring folder = programFolder;
    // A trailing backslash is dropped so the joined path has a single separator; "C:\App\" becomes
    // "C:\App".
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return L"\"" + dotNetFolder + L"\\regasm.exe\" \"" + folder + L"\\Ostrabridge.dll\" /codebase";
}

bool CComponentRegistration::RegisterOstrabridge(const std::wstring& programFolder) {
    const std::wstring command = OstrabridgeCommandLine(programFolder, DotNet20Folder());
    if (command.empty()) return false;
    // Hidden: the show state of the start-up information stays SW_HIDE (0).
    return StartCommandLine(command, STARTF_USESHOWWINDOW);
}

std::wstring CComponentRegistration::AdoLibraryPath() {
    wchar_t common[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, common))) {
        // Fallback used only when the shell call fails.
        return L"C:\\Program Files\\Common Files\\System\\ado\\msado15.dll";
    }
    return std::wstring(common) + L"\\System\\ado\\msado15.dll";
}
