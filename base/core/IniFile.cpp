/*
 * Reads and writes the INI file through the platform's profile functions. Every read goes through
 * ReadRaw, which grows its buffer until the value fits; numbers and booleans are then cut by
 * ReadNumberText before parsing. All writes format their value as text and end in WriteString. Key
 * listing parses the section's "name=value" entries in ReadKeyNames, then either returns them or
 * packs them into a double-null-terminated buffer.
 */
#include "base/core/IniFile.h"

#include <cwchar>
#include <cwctype>

namespace {

// Buffer growth step, in characters, used for values and sections that do not fit.
const DWORD kReadStep = 512;
const size_t kNumberLength = 64;

std::wstring FormatNumber(UINT value, UINT radix) {
    wchar_t text[16] = {};
    switch (radix) {
    case 2: {
        std::wstring bits;
        // The do-while makes zero still yield one digit: 0 gives "0" and 5 gives "101".
        do {
            bits.insert(bits.begin(), (value & 1) ? L'1' : L'0');
            value >>= 1;
        } while (value);
        return bits;
    }
    case 8:
        std::swprintf(text, 16, L"%o", value);
        return text;
    case 16:
        std::swprintf(text, 16, L"%X", value);
        return text;
    default:
        return std::to_wstring(value);
    }
}

bool IsTrimmed(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

}  // namespace

CIniFile::CIniFile() = default;

CIniFile::CIniFile(const wchar_t* path) {
    if (path) m_path = path;
}

CIniFile::~CIniFile() = default;

void CIniFile::SetPathName(const wchar_t* path) {
    if (path)
        m_path = path;
    else
        m_path.clear();
}

std::wstring CIniFile::GetPathName() const { return m_path; }

bool CIniFile::ReadRaw(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                       std::wstring& value) const {
    const wchar_t* fallback = defaultValue ? defaultValue : L"";
    if (!section || !key || m_path.empty()) {
        value = fallback;
        return false;
    }
    DWORD room = kReadStep;
    for (;;) {
        std::wstring buffer(room + 1, L'\0');
        DWORD length = ::GetPrivateProfileStringW(section, key, fallback, &buffer[0], room,
                                                  m_path.c_str());
        // When it has to cut the value, the function returns room - 1, so only a length below that
        // proves the value is whole; with room 512, a 511-character value returns 511 and is read
        // again at 1024.
        if (length + 1 < room) {
            buffer.resize(length);
            value.swap(buffer);
            return true;
        }
        room += kReadStep;  // the value was cut: read again with more room
    }
}

std::wstring CIniFile::GetString(const wchar_t* section, const wchar_t* key,
                                 const wchar_t* defaultValue) const {
    std::wstring value;
    ReadRaw(section, key, defaultValue, value);
    return value;
}

std::wstring CIniFile::ReadNumberText(const wchar_t* section, const wchar_t* key) const {
    std::wstring value;
    ReadRaw(section, key, nullptr, value);
    // A 32-bit value in binary needs 32 digits, well within the 64 characters kept.
    if (value.size() > kNumberLength) value.resize(kNumberLength);
    // The raw text may hold a null of its own; the number ends there.
    value.resize(std::wcslen(value.c_str()));
    return value;
}

UINT CIniFile::GetUInt(const wchar_t* section, const wchar_t* key, UINT defaultValue,
                       UINT radix) const {
    std::wstring text = ReadNumberText(section, key);
    if (text.empty()) return defaultValue;
    // Example: "1A" with radix 16 gives 26; with radix 7 it is read as decimal, stops at "A" and
    // gives 1.
    if (radix != 2 && radix != 8 && radix != 16) radix = 10;
    return static_cast<UINT>(std::wcstoul(text.c_str(), nullptr, static_cast<int>(radix)));
}

BOOL CIniFile::GetBool(const wchar_t* section, const wchar_t* key, BOOL defaultValue) const {
    std::wstring text = ReadNumberText(section, key);
    if (text.empty()) return defaultValue;
    if (::lstrcmpiW(text.c_str(), L"true") == 0 || ::lstrcmpiW(text.c_str(), L"yes") == 0)
        return TRUE;
    // Anything else is parsed as a decimal number: "2" gives TRUE, while "0" or "no" gives FALSE.
    return std::wcstol(text.c_str(), nullptr, 10) != 0 ? TRUE : FALSE;
}

BOOL CIniFile::WriteString(const wchar_t* section, const wchar_t* key, const wchar_t* value) {
    if (!section || !key || m_path.empty()) return FALSE;
    return ::WritePrivateProfileStringW(section, key, value ? value : L"", m_path.c_str());
}

BOOL CIniFile::WriteUInt(const wchar_t* section, const wchar_t* key, UINT value, UINT radix) {
    return WriteString(section, key, FormatNumber(value, radix).c_str());
}

BOOL CIniFile::WriteInt(const wchar_t* section, const wchar_t* key, int value, UINT radix) {
    if (radix == 2 || radix == 8 || radix == 16)
        return WriteUInt(section, key, static_cast<UINT>(value), radix);
    return WriteString(section, key, std::to_wstring(value).c_str());
}

BOOL CIniFile::WriteBool(const wchar_t* section, const wchar_t* key, BOOL value) {
    return WriteString(section, key, value ? L"1" : L"0");
}

std::vector<std::wstring> CIniFile::ReadKeyNames(const wchar_t* section) const {
    std::vector<std::wstring> names;
    if (!section || m_path.empty()) return names;
    std::wstring entries;
    DWORD room = kReadStep;
    for (;;) {
        entries.assign(room + 1, L'\0');
        DWORD length = ::GetPrivateProfileSectionW(section, &entries[0], room, m_path.c_str());
        // A cut section read returns room - 2, hence a stricter test than the one for single
        // values.
        if (length + 2 < room) break;
        room += kReadStep;  // the section was cut: read again with more room
    }
    // Entries are "name=value" strings one after another, each null-terminated, and an empty
    // string ends the list.
    for (const wchar_t* entry = entries.c_str(); *entry; entry += std::wcslen(entry) + 1) {
        const wchar_t* equals = std::wcschr(entry, L'=');
        // Lines without "=", or with nothing before it, hold no key name and are skipped.
        if (!equals || equals == entry) continue;
        const wchar_t* begin = entry;
        const wchar_t* end = equals;
        while (begin < end && IsTrimmed(*begin)) ++begin;
        while (end > begin && IsTrimmed(end[-1])) --end;
        // A name of blanks alone is no key; it must not hide the keys after it.
        if (begin == end) continue;
        names.emplace_back(begin, end);
    }
    return names;
}

DWORD CIniFile::GetKeyNames(const wchar_t* section, wchar_t* buffer, DWORD size) const {
    DWORD count = 0;
    // One character stays free for the null that closes the list.
    const DWORD room = (buffer && size) ? size - 1 : 0;
    for (const std::wstring& name : ReadKeyNames(section)) {
        const DWORD length = static_cast<DWORD>(name.size());
        // Counting mode adds each name's length plus its terminator, with no limit.
        if (!buffer) {
            count += length + 1;
            continue;
        }
        // Once the buffer is full, the remaining names are dropped, and a name that meets the end
        // is cut. Example with size 10 and names "alpha" and "beta": room is 9, "alpha" fills 0 to
        // 5 and count becomes 6, "beta" is cut to "be" at 6 to 8 and count becomes 9, buffer[9]
        // closes the list, and 9 is returned.
        if (count >= room) break;
        DWORD copied = length;
        if (copied > room - count - 1) copied = room - count - 1;
        wmemcpy(buffer + count, name.c_str(), copied);
        buffer[count + copied] = L'\0';
        count += copied + 1;
    }
    if (buffer && size) buffer[count] = L'\0';
    return count;
}

void CIniFile::GetKeyNames(const wchar_t* section, std::vector<std::wstring>* names) const {
    if (!names) return;
    *names = ReadKeyNames(section);
}
