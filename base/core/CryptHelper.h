#pragma once
// RC4 encryption of byte blocks through CryptoAPI, keyed by a pass phrase.
#include <windows.h>
#include <wincrypt.h>

#include "base/core/CritSec.h"

// Provider every user of CCryptHelper asks for.
extern const wchar_t* const kCryptProviderName;
// Key container of the build: the provider context is all that is used from it.
extern const wchar_t* const kCryptKeyContainer;

// The key is MD5(pass phrase) handed to CryptDeriveKey(CALG_RC4) with the
// provider's default length: 40 bits and 88 zero salt bits, i.e. the first
// 5 digest bytes followed by 11 zero bytes. Stored files and the data
// service depend on exactly this key. Every call derives a fresh key, so each
// block is encrypted from the start of the key stream.
// Encrypt and Decrypt of one object are serialised; failures return FALSE.
class CCryptHelper {
public:
    CCryptHelper(const wchar_t* container, const wchar_t* provider, DWORD providerType,
                 DWORD flags);
    virtual ~CCryptHelper();
    CCryptHelper(const CCryptHelper&) = delete;
    CCryptHelper& operator=(const CCryptHelper&) = delete;

    void ReleaseContext();
    // Kept as 8-bit text in the thread's ANSI code page, at most 255 bytes; null: empty.
    void SetPassPhrase(const wchar_t* passPhrase);
    // The output needs room for inputLength bytes; *outputLength receives the length written.
    BOOL Encrypt(const BYTE* input, DWORD inputLength, BYTE* output, DWORD* outputLength);
    BOOL Decrypt(const BYTE* input, DWORD inputLength, BYTE* output, DWORD* outputLength);

private:
    enum { kPassPhraseSize = 256 };
    bool DeriveKey(HCRYPTKEY* key);
    BOOL Transform(bool encrypt, const BYTE* input, DWORD inputLength, BYTE* output,
                   DWORD* outputLength);

    HCRYPTPROV m_provider = 0;
    const ALG_ID m_hashAlgorithm = CALG_MD5;
    const ALG_ID m_keyAlgorithm = CALG_RC4;
    char m_passPhrase[kPassPhraseSize] = {};
    bcl::CCritSec m_lock;
};
