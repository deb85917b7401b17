#pragma once
// The proxy password in Velmora.ini (ProxyPwd) is kept only in protected form:
// encrypted for the current Windows user with the system's data protection,
// stored as a marker followed by the Base64 text of the protected bytes.
// Every reader of ProxyPwd goes through LoadProxyPassword.
#include <string>

class CIniFile;

// Starts every protected value; a value without it was written in plain form
// by an older updater.
extern const wchar_t* const kProtectedProxyPasswordMarker;

// Protects the password and writes it to ProxyPwd; an empty password is
// written empty. False when it could not be protected (nothing is written) or
// the write failed.
bool StoreProxyPassword(CIniFile& ini, const std::wstring& password);
// The password of ProxyPwd: a protected value unprotected, a plain value as it
// is. A protected value that cannot be unprotected (another user's, damaged)
// is no password: the empty string.
std::wstring LoadProxyPassword(const CIniFile& ini);

// The text forms behind the two: the marked text of a password, and back.
bool ProtectProxyPassword(const std::wstring& password, std::wstring* text);
std::wstring UnprotectProxyPassword(const std::wstring& text);
bool IsProtectedProxyPassword(const std::wstring& text);
