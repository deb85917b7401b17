/*
 * Encrypts and decrypts buffers with a key derived from a stored pass phrase through the
 * CryptoAPI. The constructor acquires a provider context, and SetPassPhrase stores the phrase in a
 * fixed byte buffer. Each Encrypt or Decrypt hashes the phrase, derives a fresh session key,
 * transforms the data in place in the output buffer and destroys the key, all under m_lock.
 */
#include "base/core/CryptHelper.h"

#include <cstring>

#include "base/core/ScopedLock.h"
#include "base/core/StringConvert.h"

const wchar_t* const kCryptProviderName = L"Microsoft Base Cryptographic Provider v1.0";
const wchar_t* const kCryptKeyContainer = L"{6B1E3A52-94C7-4D0F-A8E2-3C51D7F09B64}";

CCryptHelper::CCryptHelper(const wchar_t* container, const wchar_t* provider, DWORD providerType,
                           DWORD flags) {
    // Tries opening the container, then creating it, then the same two with the caller's flags;
    // the first success wins, and failed attempts leave m_provider untouched.
    const DWORD attempts[] = {0, CRYPT_NEWKEYSET, flags, flags | CRYPT_NEWKEYSET};
    for (DWORD attempt : attempts) {
        HCRYPTPROV handle = 0;
        if (::CryptAcquireContextW(&handle, container, provider, providerType, attempt)) {
            m_provider = handle;
            break;
        }
    }
}

CCryptHelper::~CCryptHelper() {
    ReleaseContext();
    ::SecureZeroMemory(m_passPhrase, sizeof(m_passPhrase));
}

void CCryptHelper::ReleaseContext() {
    if (m_provider && ::CryptReleaseContext(m_provider, 0)) m_provider = 0;
}

void CCryptHelper::SetPassPhrase(const wchar_t* passPhrase) {
    bcl::CScopedLock hold(m_lock);
    ::SecureZeroMemory(m_passPhrase, sizeof(m_passPhrase));
    // The old phrase is wiped first, so null or empty leaves an empty phrase rather than the
    // previous one.
    if (!passPhrase || !*passPhrase) return;
    std::wstring wide = passPhrase;
    std::string converted = WideToMultiByte(wide, CP_THREAD_ACP);
    // Takes at most kPassPhraseSize - 1 bytes of the thread-code-page text, so longer phrases are
    // truncated.
    std::strncpy(m_passPhrase, converted.c_str(), kPassPhraseSize - 1);
    ::SecureZeroMemory(&wide[0], wide.size() * sizeof(wchar_t));
    ::SecureZeroMemory(&converted[0], converted.size());
}

bool CCryptHelper::DeriveKey(HCRYPTKEY* key) {
    if (!m_provider) return false;
    HCRYPTHASH hash = 0;
    if (!::CryptCreateHash(m_provider, m_hashAlgorithm, 0, 0, &hash)) return false;
    // The phrase is hashed without its terminator; the hash is destroyed whether or not a key was
    // derived.
    bool derived =
        ::CryptHashData(hash, reinterpret_cast<const BYTE*>(m_passPhrase),
                        static_cast<DWORD>(std::strlen(m_passPhrase)), 0) &&
        ::CryptDeriveKey(m_provider, m_keyAlgorithm, hash, CRYPT_EXPORTABLE, key);
    ::CryptDestroyHash(hash);
    return derived;
}

BOOL CCryptHelper::Transform(bool encrypt, const BYTE* input, DWORD inputLength, BYTE* output,
                             DWORD* outputLength) {
    // outputLength is always required; the data pointers may be null only when inputLength is
    // zero.
    if (!outputLength || (inputLength && (!input || !output))) return FALSE;
    bcl::CScopedLock hold(m_lock);
    HCRYPTKEY key = 0;
    if (!DeriveKey(&key)) return FALSE;
    // The cipher calls work in place, so the input is first moved into output; memmove allows the
    // two buffers to overlap.
    if (inputLength && output != input) std::memmove(output, input, inputLength);
    DWORD length = inputLength;
    BYTE empty = 0;
    // Empty input still passes a valid one-byte pointer for the final block.
    BYTE* data = inputLength ? output : &empty;
    BOOL done = encrypt ? ::CryptEncrypt(key, 0, TRUE, 0, data, &length, inputLength)
                        : ::CryptDecrypt(key, 0, TRUE, 0, data, &length);
    ::CryptDestroyKey(key);
    // On failure outputLength is left unchanged.
    if (!done) return FALSE;
    *outputLength = length;
    return TRUE;
}

BOOL CCryptHelper::Encrypt(const BYTE* input, DWORD inputLength, BYTE* output,
                           DWORD* outputLength) {
    return Transform(true, input, inputLength, output, outputLength);
}

BOOL CCryptHelper::Decrypt(const BYTE* input, DWORD inputLength, BYTE* output,
                           DWORD* outputLength) {
    return Transform(false, input, inputLength, output, outputLength);
}
