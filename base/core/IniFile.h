#pragma once
// One INI file read and written through the platform's profile functions.
// No cache: every call reaches the file. Not shared between threads.
#include <windows.h>

#include <string>
#include <vector>

// Booleans are written "0"/"1" and read as true for "true"/"yes" (any case)
// or a non-zero number. A missing or empty number or boolean takes the
// caller's default; a present but empty string reads as the empty string.
// A null section or key reads the default and writes nothing (FALSE).
// Before a path is set, reads give the default and writes return FALSE.
class CIniFile {
public:
    CIniFile();
    explicit CIniFile(const wchar_t* path);
    virtual ~CIniFile();

    // Null empties the path held.
    void SetPathName(const wchar_t* path);
    std::wstring GetPathName() const;

    // Missing key: the default (empty when null). Values of any length are read whole.
    std::wstring GetString(const wchar_t* section, const wchar_t* key,
                           const wchar_t* defaultValue = nullptr) const;
    // Radix 2, 8 or 16, any other radix reads decimal; text without digits gives 0.
    UINT GetUInt(const wchar_t* section, const wchar_t* key, UINT defaultValue,
                 UINT radix = 10) const;
    BOOL GetBool(const wchar_t* section, const wchar_t* key, BOOL defaultValue) const;

    // A null value keeps the key with an empty value.
    BOOL WriteString(const wchar_t* section, const wchar_t* key, const wchar_t* value);
    // Radix 2: binary digits, 8: octal, 16: upper-case hex, otherwise unsigned decimal.
    BOOL WriteUInt(const wchar_t* section, const wchar_t* key, UINT value, UINT radix = 10);
    // As WriteUInt, but a radix other than 2, 8 and 16 writes signed decimal.
    BOOL WriteInt(const wchar_t* section, const wchar_t* key, int value, UINT radix = 10);
    BOOL WriteBool(const wchar_t* section, const wchar_t* key, BOOL value);

    // Key names of the section in file order, each null-terminated, the list
    // closed by an extra null; a null buffer only counts. The result is the
    // characters of the names and their terminators, without the closing null.
    DWORD GetKeyNames(const wchar_t* section, wchar_t* buffer, DWORD size) const;
    // Replaces the array's content with the key names of the section; null does nothing.
    void GetKeyNames(const wchar_t* section, std::vector<std::wstring>* names) const;

private:
    bool ReadRaw(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                 std::wstring& value) const;
    // The raw value cut to 64 characters; empty for a missing key.
    std::wstring ReadNumberText(const wchar_t* section, const wchar_t* key) const;
    std::vector<std::wstring> ReadKeyNames(const wchar_t* section) const;

    std::wstring m_path;
};
