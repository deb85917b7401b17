#pragma once
#include <windows.h>

#include <string>

// Where the upgrade-history payload finds its secrets: values under
// "Software\MerrowPell\TARVEX\Update", the current user's hive first, then the
// machine's. No value is built into the program.
//   "HistoryPassPhrase"   pass phrase shared with the data service: REG_SZ, or
//                         REG_BINARY holding a DPAPI-protected UTF-16 text.
//   "HistoryKeyContainer" CryptoAPI key container; missing: the build's container
//                         (kCryptKeyContainer); empty: the provider's default one.
// The pass phrase is never logged.
class CHistorySettings {
public:
    static const wchar_t* const kRegistryKey;
    static const wchar_t* const kPassPhraseValue;
    static const wchar_t* const kKeyContainerValue;

    // False when no pass phrase is set (or it cannot be unprotected).
    static bool LoadPassPhrase(std::wstring* passPhrase);
    static std::wstring LoadKeyContainer();
};
