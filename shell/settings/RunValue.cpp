/*
 * Writes, deletes and checks a named REG_SZ value under the Run key of HKEY_LOCAL_MACHINE or
 * HKEY_CURRENT_USER, chosen by the machine flag, and builds the quoted launcher command that is
 * stored there.
 */
#include "shell/settings/RunValue.h"

#include <windows.h>

#include "base/core/RegistryFunctions.h"
#include "base/core/ScopedHandle.h"

const wchar_t* const kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const kVelmoraRunValue = L"Velmora";
const wchar_t* const kLauncherProgramName = L"Tolvane.exe";

namespace {
HKEY HiveOf(bool machine) { return machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }
}  // namespace

bool RegisterRunValue(const wchar_t* name, const wchar_t* command, bool machine) {
    if (!name || !command) return false;
    CScopedRegKey key;
    // RegCreateKeyExW also creates the Run key when it is absent, so registering works on a hive
    // that lacks it; only set-value access is requested.
    if (::RegCreateKeyExW(HiveOf(machine), kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Receive(),
                          nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The byte count includes the terminating null, as REG_SZ data expects: a 10-character command
    // gives 22 bytes.
    const DWORD bytes = static_cast<DWORD>((wcslen(command) + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(command), bytes) ==
           ERROR_SUCCESS;
}

bool UnregisterRunValue(const wchar_t* name, bool machine) {
    if (!name) return false;
    CScopedRegKey key;
    LONG result = ::RegOpenKeyExW(HiveOf(machine), kRunKey, 0, KEY_SET_VALUE, key.Receive());
    // A missing Run key means there is no value, which counts as already removed.
    if (result == ERROR_FILE_NOT_FOUND) return true;
    if (result != ERROR_SUCCESS) return false;
    result = ::RegDeleteValueW(key.Get(), name);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

bool IsRunValuePresent(const wchar_t* name, bool machine) {
    std::wstring value;
    return name && ReadRegistryValue(HiveOf(machine), kRunKey, name, value);
}

std::wstring LauncherRunCommand(const std::wstring& programFolder) {
    std::wstring path = programFolder;
    // A folder already ending in a backslash is used as it is: "C:\Prog\" and "C:\Prog" both give
    // "C:\Prog\Tolvane.exe" inside the quotes.
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return L"\"" + path + kLauncherProgramName + L"\"";
}
