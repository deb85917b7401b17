#pragma once
// Registry strings shared by the product's installer and the updater.
#include <windows.h>

#include <string>

extern const wchar_t* const kProductKey;        // "Software\MerrowPell\TARVEX"
extern const wchar_t* const kProductUpdateKey;  // "Software\MerrowPell\TARVEX\Update"

// Opens the key with RegCreateKeyExW and KEY_READ, so a missing key is created
// where the caller may create it. The value's type is not examined. TRUE when
// the value was read whole, at any length.
BOOL ReadRegistryValue(HKEY hive, const wchar_t* subKey, const wchar_t* name, std::wstring& value);
// The same into a caller's buffer of bufferChars characters, always terminated;
// a value that does not fit counts as absent.
BOOL ReadRegistryValue(HKEY hive, const wchar_t* subKey, const wchar_t* name, wchar_t* buffer,
                       DWORD bufferChars);
// Creates the key when needed and sets the value as REG_SZ.
BOOL WriteRegistryString(HKEY hive, const wchar_t* subKey, const wchar_t* name, const wchar_t* text);

// Getters read the current user's hive, then the machine's (its 64-bit view,
// then its 32-bit view, where a 32-bit installer puts it), then fall back to
// the default: the empty string, or "CS" for the connection mode.
std::wstring GetExecuteDir();
std::wstring GetCustUrl();
std::wstring GetLastPointMessage();
// Always "CS" or "Web" (compared with case).
std::wstring GetLastConType();

// Setters write the hive (and view) that already holds the value, in the
// getters' order; a value in none goes to the current user's. Failures are silent.
void SetExecuteDir(const std::wstring& value);
void SetCustUrl(const std::wstring& value);
void SetLastConType(const std::wstring& value);
// Always the current user's hive.
void SetLastPointMessage(const std::wstring& value);
