/*
 * Writes and deletes values under the current user's Internet Settings registry key, so tests can
 * set up that configuration before the code under test reads it. Every failure to open the key or
 * change the value is ignored without notice.
 */
#include "DataServiceTestSupport.h"

namespace dstest {

namespace {
const wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Creates the key if it does not exist yet, so a value can be written on a fresh profile.
void Set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    CScopedRegKey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Receive(),
                          nullptr) == ERROR_SUCCESS) {
        ::RegSetValueExW(key.Get(), name, 0, type, static_cast<const BYTE*>(data), size);
    }
}
}  // namespace

void SetInternetSetting(const wchar_t* name, const wchar_t* text) {
    // The byte size counts the terminating null, as REG_SZ data needs it; for example, "abc" gives
    // (3 + 1) * 2 = 8 bytes.
    Set(name, REG_SZ, text, static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
}

void SetInternetSetting(const wchar_t* name, DWORD value) { Set(name, REG_DWORD, &value, sizeof(value)); }

void ClearInternetSetting(const wchar_t* name) {
    CScopedRegKey key;
    // Only opens the key and never creates it, so clearing a value when the key is missing changes
    // nothing.
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_SET_VALUE, key.Receive()) == ERROR_SUCCESS) {
        ::RegDeleteValueW(key.Get(), name);
    }
}

}  // namespace dstest
