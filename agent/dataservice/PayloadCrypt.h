#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "base/core/CryptHelper.h"

// Builds the envelope of an upgrade-history record:
//   Base64( RC4[pass phrase](key 8 chars + NUL) || RC4[key](ANSI text + NUL) )
// with a fresh random key of letters and digits for every envelope. Made on the
// caller's stack for one record; the pass phrase is set with SetPassPhrase.
class CPayloadCrypt : public CCryptHelper {
public:
    // container: the key container (null or empty: the provider's default one).
    explicit CPayloadCrypt(const wchar_t* container);

    // 0 with *output set to a new BSTR (the caller's to free); 1 on failure with
    // *output untouched. The text is converted to the thread's ANSI code page.
    int EncryptEnvelope(const wchar_t* text, BSTR* output);

private:
    std::wstring m_container;
};
