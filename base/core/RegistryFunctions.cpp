#include "base/core/RegistryFunctions.h"

#include <vector>

#include "base/core/ScopedHandle.h"

const wchar_t* const kProductKey = L"Software\\MerrowPell\\TARVEX";
const wchar_t* const kProductUpdateKey = L"Software\\MerrowPell\\TARVEX\\Update";

namespace {

bool OpenForRead(HKEY hive, const wchar_t* subKey, CScopedRegKey& key) {
    if (!subKey) return false;
    return ::RegCreateKeyExW(hive, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                             key.Receive(), nullptr) == ERROR_SUCCESS;
}

// Reads the value of `name` from the current user's hive, then the machine's.
bool ReadEitherHive(const wchar_t* subKey, const wchar_t* name, std::wstring& value) {
    return ReadRegistryValue(HKEY_CURRENT_USER, subKey, name, value) ||
           ReadRegistryValue(HKEY_LOCAL_MACHINE, subKey, name, value);
}

std::wstring GetProductValue(const wchar_t* subKey, const wchar_t* name,
                             const wchar_t* defaultValue) {
    std::wstring value;
    return ReadEitherHive(subKey, name, value) ? value : defaultValue;
}

void SetProductValue(const wchar_t* subKey, const wchar_t* name, const std::wstring& value) {
    std::wstring current;
    HKEY hive = HKEY_CURRENT_USER;
    if (!ReadRegistryValue(HKEY_CURRENT_USER, subKey, name, current) &&
        ReadRegistryValue(HKEY_LOCAL_MACHINE, subKey, name, current))
        hive = HKEY_LOCAL_MACHINE;
    WriteRegistryString(hive, subKey, name, value.c_str());
}

}  // namespace

BOOL ReadRegistryValue(HKEY hive, const wchar_t* subKey, const wchar_t* name, std::wstring& value) {
    CScopedRegKey key;
    if (!OpenForRead(hive, subKey, key)) return FALSE;
    std::vector<BYTE> data(280 * sizeof(wchar_t));
    for (;;) {
        DWORD size = static_cast<DWORD>(data.size());
        LONG result = ::RegQueryValueExW(key.Get(), name, nullptr, nullptr, data.data(), &size);
        if (result == ERROR_MORE_DATA) {
            data.resize(size + sizeof(wchar_t));  // the value may grow between calls
            continue;
        }
        if (result != ERROR_SUCCESS) return FALSE;
        const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
        size_t length = size / sizeof(wchar_t);
        size_t end = 0;
        while (end < length && text[end]) ++end;  // the text ends at its first null
        value.assign(text, end);
        return TRUE;
    }
}

BOOL ReadRegistryValue(HKEY hive, const wchar_t* subKey, const wchar_t* name, wchar_t* buffer,
                       DWORD bufferChars) {
    if (!buffer || bufferChars == 0) return FALSE;
    std::wstring value;
    if (!ReadRegistryValue(hive, subKey, name, value) || value.size() >= bufferChars) return FALSE;
    ZeroMemory(buffer, bufferChars * sizeof(wchar_t));
    value.copy(buffer, value.size());
    return TRUE;
}

BOOL WriteRegistryString(HKEY hive, const wchar_t* subKey, const wchar_t* name, const wchar_t* text) {
    if (!subKey) return FALSE;
    CScopedRegKey key;
    if (::RegCreateKeyExW(hive, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                          key.Receive(), nullptr) != ERROR_SUCCESS)
        return FALSE;
    if (!text) text = L"";
    const DWORD size = static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size) ==
           ERROR_SUCCESS;
}

std::wstring GetExecuteDir() { return GetProductValue(kProductKey, L"ExecuteDir", L""); }

std::wstring GetCustUrl() { return GetProductValue(kProductUpdateKey, L"CustUrl", L""); }

std::wstring GetLastPointMessage() {
    return GetProductValue(kProductUpdateKey, L"LastPointMessage", L"");
}

std::wstring GetLastConType() {
    return GetProductValue(kProductUpdateKey, L"LastConType", L"CS") == L"Web" ? L"Web" : L"CS";
}

void SetExecuteDir(const std::wstring& value) { SetProductValue(kProductKey, L"ExecuteDir", value); }

void SetCustUrl(const std::wstring& value) { SetProductValue(kProductUpdateKey, L"CustUrl", value); }

void SetLastConType(const std::wstring& value) {
    SetProductValue(kProductUpdateKey, L"LastConType", value);
}

void SetLastPointMessage(const std::wstring& value) {
    WriteRegistryString(HKEY_CURRENT_USER, kProductUpdateKey, L"LastPointMessage", value.c_str());
}
