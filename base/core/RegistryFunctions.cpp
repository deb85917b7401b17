/*
 * Reads and writes string values under the product's keys. Reads open a key, and QueryString then
 * grows its buffer until the whole value fits. The product getters and setters both use
 * ReadEitherHive to find the hive and view that holds a value, so a setter updates the copy a
 * getter would read. Values found nowhere are written to the current user's hive.
 */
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

// Reads a string value of an open key whole, at any length.
bool QueryString(HKEY key, const wchar_t* name, std::wstring& value) {
    std::vector<BYTE> data(280 * sizeof(wchar_t));
    for (;;) {
        DWORD size = static_cast<DWORD>(data.size());
        LONG result = ::RegQueryValueExW(key, name, nullptr, nullptr, data.data(), &size);
        if (result == ERROR_MORE_DATA) {
            // The API reports the size it needs, and the retry uses that size plus one character.
            // Example: a 400-character value with its null needs 802 bytes; the first call fails
            // with size 802, the buffer grows to 804 bytes, and the second call reads the value.
            data.resize(size + sizeof(wchar_t));  // the value may grow between calls
            continue;
        }
        if (result != ERROR_SUCCESS) return false;
        const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
        // An odd byte count drops its last byte, and a value stored without a null still ends at
        // the byte count.
        size_t length = size / sizeof(wchar_t);
        size_t end = 0;
        while (end < length && text[end]) ++end;  // the text ends at its first null
        value.assign(text, end);
        return true;
    }
}

// A 32-bit installer keeps the machine's values in the 32-bit view of the
// registry, which a 64-bit program does not see by default. That view is only
// read here, never created.
bool ReadMachine32(const wchar_t* subKey, const wchar_t* name, std::wstring& value) {
    CScopedRegKey key;
    if (!subKey || ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ | KEY_WOW64_32KEY,
                                   key.Receive()) != ERROR_SUCCESS)
        return false;
    return QueryString(key.Get(), name, value);
}

bool SetString(HKEY key, const wchar_t* name, const wchar_t* text) {
    // The size includes the terminating null, as REG_SZ expects.
    const DWORD size = static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size) == ERROR_SUCCESS;
}

bool WriteMachine32(const wchar_t* subKey, const wchar_t* name, const std::wstring& text) {
    CScopedRegKey key;
    // Only opens the existing 32-bit key, which ReadEitherHive has just found holding the value.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                        key.Receive()) != ERROR_SUCCESS)
        return false;
    return SetString(key.Get(), name, text.c_str());
}

enum class Holder { kNone, kUser, kMachine, kMachine32 };

// Which hive holds `name`: the current user's, then the machine's own view,
// then the machine's 32-bit view.
Holder ReadEitherHive(const wchar_t* subKey, const wchar_t* name, std::wstring& value) {
    if (ReadRegistryValue(HKEY_CURRENT_USER, subKey, name, value)) return Holder::kUser;
    if (ReadRegistryValue(HKEY_LOCAL_MACHINE, subKey, name, value)) return Holder::kMachine;
    if (ReadMachine32(subKey, name, value)) return Holder::kMachine32;
    return Holder::kNone;
}

std::wstring GetProductValue(const wchar_t* subKey, const wchar_t* name,
                             const wchar_t* defaultValue) {
    std::wstring value;
    // The default is used only when no hive or view holds the value; a stored empty value is
    // returned as empty.
    return ReadEitherHive(subKey, name, value) != Holder::kNone ? value : defaultValue;
}

void SetProductValue(const wchar_t* subKey, const wchar_t* name, const std::wstring& value) {
    std::wstring current;
    // A value found in the current user's hive, or found nowhere, is written to the current user's
    // hive.
    switch (ReadEitherHive(subKey, name, current)) {
    case Holder::kMachine:
        WriteRegistryString(HKEY_LOCAL_MACHINE, subKey, name, value.c_str());
        break;
    case Holder::kMachine32:
        WriteMachine32(subKey, name, value);
        break;
    default:
        WriteRegistryString(HKEY_CURRENT_USER, subKey, name, value.c_str());
        break;
    }
}

}  // namespace

BOOL ReadRegistryValue(HKEY hive, const wchar_t* subKey, const wchar_t* name, std::wstring& value) {
    CScopedRegKey key;
    if (!OpenForRead(hive, subKey, key)) return FALSE;
    return QueryString(key.Get(), name, value) ? TRUE : FALSE;
}

BOOL ReadRegistryValue(HKEY hive, const wchar_t* subKey, const wchar_t* name, wchar_t* buffer,
                       DWORD bufferChars) {
    if (!buffer || bufferChars == 0) return FALSE;
    std::wstring value;
    // The buffer needs one character more than the value for its terminator: with bufferChars 5,
    // "abcd" fits and "abcde" is refused.
    if (!ReadRegistryValue(hive, subKey, name, value) || value.size() >= bufferChars) return FALSE;
    // Zero-filling the whole buffer first gives the copied text its terminator.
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
    // A null text stores an empty string.
    return SetString(key.Get(), name, text ? text : L"") ? TRUE : FALSE;
}

std::wstring GetExecuteDir() { return GetProductValue(kProductKey, L"ExecuteDir", L""); }

std::wstring GetCustUrl() { return GetProductValue(kProductUpdateKey, L"CustUrl", L""); }

std::wstring GetLastPointMessage() {
    return GetProductValue(kProductUpdateKey, L"LastPointMessage", L"");
}

std::wstring GetLastConType() {
    // Any stored text other than exactly "Web", for example "web", reads as "CS".
    return GetProductValue(kProductUpdateKey, L"LastConType", L"CS") == L"Web" ? L"Web" : L"CS";
}

void SetExecuteDir(const std::wstring& value) { SetProductValue(kProductKey, L"ExecuteDir", value); }

void SetCustUrl(const std::wstring& value) { SetProductValue(kProductUpdateKey, L"CustUrl", value); }

void SetLastConType(const std::wstring& value) {
    SetProductValue(kProductUpdateKey, L"LastConType", value);
}

void SetLastPointMessage(const std::wstring& value) {
    // Writes without the hive search, so a copy in the machine's hive is left as it is and the
    // user's copy takes precedence for GetLastPointMessage.
    WriteRegistryString(HKEY_CURRENT_USER, kProductUpdateKey, L"LastPointMessage", value.c_str());
}
