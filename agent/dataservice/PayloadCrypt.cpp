/*
 * Encrypts an upgrade-history record into a Base64 envelope: a fresh eight-character random key
 * encrypts the text, and this object's own pass phrase encrypts that key, which is placed ahead of
 * the text. Any failure returns 1 before *output is set.
 */
#include "agent/dataservice/PayloadCrypt.h"

#include <string>

#include "agent/dataservice/Base64.h"
#include "agent/dataservice/ByteBuffer.h"
#include "agent/dataservice/RandomString.h"
#include "base/core/StringConvert.h"

namespace {

const size_t kKeyLength = 8;

const wchar_t* ContainerOrNull(const std::wstring& container) {
    return container.empty() ? nullptr : container.c_str();
}

}  // namespace

// An empty container goes to the base as null, so the provider's default container is used.
CPayloadCrypt::CPayloadCrypt(const wchar_t* container)
    : CCryptHelper(container && *container ? container : nullptr, kCryptProviderName, PROV_RSA_FULL,
                   CRYPT_MACHINE_KEYSET),
      m_container(container ? container : L"") {}

int CPayloadCrypt::EncryptEnvelope(const wchar_t* text, BSTR* output) {
    if (!output) return 1;
    const std::string key = MakeRandomString(kKeyLength, RANDOM_LETTERS_DIGITS);
    if (key.size() != kKeyLength) return 1;

    // A second helper on the same container uses the random key as its pass phrase to encrypt the
    // text.
    CCryptHelper keyCrypt(ContainerOrNull(m_container), kCryptProviderName, PROV_RSA_FULL,
                          CRYPT_MACHINE_KEYSET);
    keyCrypt.SetPassPhrase(MultiByteToWide(key, CP_ACP).c_str());

    const std::string clear = WideToMultiByte(text ? text : L"", CP_THREAD_ACP);
    // Both lengths count the trailing NUL: for text "ab", textLength is 3 and total is 8 + 1 + 3 =
    // 12, with the text at offset 9.
    const size_t textLength = clear.size() + 1;
    const size_t total = kKeyLength + 1 + textLength;
    CByteBuffer envelope(total);

    DWORD written = 0;
    if (!keyCrypt.Encrypt(reinterpret_cast<const BYTE*>(clear.c_str()), static_cast<DWORD>(textLength),
                          envelope.GetDataAt(kKeyLength + 1), &written) ||
        written != textLength) {
        return 1;
    }
    if (!Encrypt(reinterpret_cast<const BYTE*>(key.c_str()), static_cast<DWORD>(kKeyLength + 1),
                 envelope.GetData(), &written) ||
        written != kKeyLength + 1) {
        return 1;
    }

    const std::string encoded = Base64Encode(envelope.GetData(), total);
    const std::wstring wide = MultiByteToWide(encoded, CP_ACP);
    BSTR result = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!result) return 1;
    *output = result;
    return 0;
}
