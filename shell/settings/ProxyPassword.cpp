/*
 * Keeps the proxy password in the ini file protected with the Windows data-protection functions.
 * ProtectProxyPassword encrypts the UTF-16 bytes with a fixed entropy and stores them as base64
 * after a marker. UnprotectProxyPassword reverses this, and returns text without the marker
 * unchanged, so a password kept as plain text still loads. StoreProxyPassword and
 * LoadProxyPassword wrap the two around the ini key.
 */
#include "shell/settings/ProxyPassword.h"

#include <windows.h>
#include <wincrypt.h>

#include <vector>

#include "base/core/IniFile.h"
#include "shell/settings/VelmoraIniKeys.h"

const wchar_t* const kProtectedProxyPasswordMarker = L"DPAPI:";

namespace {

// Ties the protected bytes to this one use.
const char kEntropy[] = "Velmora.ProxyPwd";

DATA_BLOB EntropyBlob() {
    // The length leaves out the terminating zero. Protect and Unprotect must pass exactly the same
    // entropy bytes.
    return {static_cast<DWORD>(sizeof(kEntropy) - 1),
            reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy))};
}

// Frees and wipes the output of the data-protection calls.
class CProtectedBlob {
public:
    CProtectedBlob() = default;
    ~CProtectedBlob() {
        // Zeroed before LocalFree because after an unprotect the buffer holds the plain password.
        if (blob.pbData) {
            ::SecureZeroMemory(blob.pbData, blob.cbData);
            ::LocalFree(blob.pbData);
        }
    }
    CProtectedBlob(const CProtectedBlob&) = delete;
    CProtectedBlob& operator=(const CProtectedBlob&) = delete;
    DATA_BLOB blob = {};
};

}  // namespace

bool IsProtectedProxyPassword(const std::wstring& text) {
    // For text shorter than the marker, compare checks fewer characters and returns nonzero, so
    // short text counts as unprotected.
    return text.compare(0, wcslen(kProtectedProxyPasswordMarker), kProtectedProxyPasswordMarker) == 0;
}

bool ProtectProxyPassword(const std::wstring& password, std::wstring* text) {
    if (!text) return false;
    // An empty password is stored as empty text rather than protected, and it loads back as empty.
    if (password.empty()) {
        text->clear();
        return true;
    }
    // The input is the raw UTF-16 code units, without a terminating zero.
    DATA_BLOB in = {static_cast<DWORD>(password.size() * sizeof(wchar_t)),
                    reinterpret_cast<BYTE*>(const_cast<wchar_t*>(password.data()))};
    DATA_BLOB entropy = EntropyBlob();
    CProtectedBlob out;
    // CRYPTPROTECT_UI_FORBIDDEN makes the call fail instead of showing a prompt.
    if (!::CryptProtectData(&in, L"ProxyPwd", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob)) {
        return false;
    }
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD chars = 0;
    // This first call only measures. The count includes a terminating zero, which the resize after
    // the second call removes.
    if (!::CryptBinaryToStringW(out.blob.pbData, out.blob.cbData, flags, nullptr, &chars) || chars == 0) {
        return false;
    }
    std::wstring base64(chars, L'\0');
    if (!::CryptBinaryToStringW(out.blob.pbData, out.blob.cbData, flags, &base64[0], &chars)) return false;
    base64.resize(wcslen(base64.c_str()));
    *text = kProtectedProxyPasswordMarker + base64;
    return true;
}

std::wstring UnprotectProxyPassword(const std::wstring& text) {
    if (!IsProtectedProxyPassword(text)) return text;
    const std::wstring base64 = text.substr(wcslen(kProtectedProxyPasswordMarker));
    DWORD size = 0;
    if (base64.empty() ||
        !::CryptStringToBinaryW(base64.c_str(), static_cast<DWORD>(base64.size()), CRYPT_STRING_BASE64, nullptr,
                                &size, nullptr, nullptr) ||
        size == 0) {
        // Any decoding or unprotect failure gives an empty password rather than the marked text.
        return std::wstring();
    }
    std::vector<BYTE> bytes(size);
    if (!::CryptStringToBinaryW(base64.c_str(), static_cast<DWORD>(base64.size()), CRYPT_STRING_BASE64,
                                bytes.data(), &size, nullptr, nullptr)) {
        return std::wstring();
    }
    DATA_BLOB in = {size, bytes.data()};
    DATA_BLOB entropy = EntropyBlob();
    CProtectedBlob out;
    if (!::CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
        return std::wstring();
    }
    // cbData is divided by the size of a wchar_t, so an odd trailing byte is dropped.
    std::wstring password(reinterpret_cast<const wchar_t*>(out.blob.pbData), out.blob.cbData / sizeof(wchar_t));
    return password;
}

bool StoreProxyPassword(CIniFile& ini, const std::wstring& password) {
    std::wstring text;
    if (!ProtectProxyPassword(password, &text)) return false;
    // Returns false when protection fails, and then nothing is written; it is also false when the
    // ini write fails.
    return ini.WriteString(velmora_ini::kSection, velmora_ini::kProxyPwd, text.c_str()) != FALSE;
}

std::wstring LoadProxyPassword(const CIniFile& ini) {
    return UnprotectProxyPassword(ini.GetString(velmora_ini::kSection, velmora_ini::kProxyPwd, L""));
}
