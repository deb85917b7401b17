/*
 * Reads the history pass phrase and the key container name from the registry, trying the current
 * user's hive before the machine's. The raw value buffer is wiped once the pass phrase text has
 * been taken from it.
 */
#include "agent/dataservice/HistorySettings.h"

#include <wincrypt.h>

#include <vector>

#include "base/core/CryptHelper.h"
#include "base/core/ScopedHandle.h"

const wchar_t* const CHistorySettings::kRegistryKey = L"Software\\MerrowPell\\TARVEX\\Update";
const wchar_t* const CHistorySettings::kPassPhraseValue = L"HistoryPassPhrase";
const wchar_t* const CHistorySettings::kKeyContainerValue = L"HistoryKeyContainer";

namespace {

// The value from the first hive that holds it: current user, then machine.
bool ReadValue(const wchar_t* name, DWORD* type, std::vector<BYTE>* data) {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        CScopedRegKey key;
        if (::RegOpenKeyExW(root, CHistorySettings::kRegistryKey, 0, KEY_QUERY_VALUE, key.Receive()) !=
            ERROR_SUCCESS) {
            continue;
        }
        DWORD size = 0;
        if (::RegQueryValueExW(key.Get(), name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) continue;
        // Room for one extra zero character is allocated, and the vector is then cut to the byte
        // count the second query reports. A failure of either query moves on to the next hive.
        data->assign(size + sizeof(wchar_t), 0);
        if (::RegQueryValueExW(key.Get(), name, nullptr, type, data->data(), &size) != ERROR_SUCCESS) {
            continue;
        }
        data->resize(size);
        return true;
    }
    return false;
}

std::wstring TextOf(const BYTE* bytes, size_t size) {
    // Odd trailing bytes are dropped, and the text ends at its first NUL: 7 bytes holding a, b and
    // a NUL give "ab".
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes), size / sizeof(wchar_t));
    const size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    return text;
}

void Wipe(std::vector<BYTE>& data) { ::SecureZeroMemory(data.data(), data.size()); }

}  // namespace

bool CHistorySettings::LoadPassPhrase(std::wstring* passPhrase) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!passPhrase || !ReadValue(kPassPhraseValue, &type, &data)) return false;
    std::wstring text;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        text = TextOf(data.data(), data.size());
    } else if (type == REG_BINARY) {
        DATA_BLOB in = {static_cast<DWORD>(data.size()), data.data()};
        DATA_BLOB out = {};
        // DPAPI unprotects the binary value without prompting. The plain bytes are zeroed and
        // freed once copied.
        if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                  &out)) {
            return false;
        }
        text = TextOf(out.pbData, out.cbData);
        ::SecureZeroMemory(out.pbData, out.cbData);
        ::LocalFree(out.pbData);
    }
    Wipe(data);
    // Other value types and empty text both give false.
    if (text.empty()) return false;
    passPhrase->swap(text);
    return true;
}

std::wstring CHistorySettings::LoadKeyContainer() {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadValue(kKeyContainerValue, &type, &data)) return kCryptKeyContainer;
    // A value of any other type gives an empty name, just as an empty string value would.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::wstring();
    return TextOf(data.data(), data.size());
}
