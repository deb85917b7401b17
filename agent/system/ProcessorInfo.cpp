#include "agent/system/ProcessorInfo.h"

#include <cwchar>

#include "base/core/ScopedHandle.h"

namespace {

// Values longer than this are not read.
const DWORD kValueBytes = 100;

// Copies a string value of at most kValueBytes into field; the copy is
// terminated also when the value fills those bytes without a terminator.
void ReadInto(HKEY key, const wchar_t* name, wchar_t (&field)[260]) {
    wchar_t buffer[kValueBytes / sizeof(wchar_t) + 1] = {};
    DWORD bytes = kValueBytes;
    if (::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS ||
        bytes == 0) {
        return;
    }
    buffer[bytes / sizeof(wchar_t)] = L'\0';
    if (buffer[0] == L'\0') return;
    std::wmemset(field, L'\0', 260);
    std::wcsncpy(field, buffer, 259);
}

}  // namespace

CProcessorInfo::CProcessorInfo() { Read(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"); }

CProcessorInfo::CProcessorInfo(HKEY root, const wchar_t* subKey) { Read(root, subKey); }

void CProcessorInfo::Read(HKEY root, const wchar_t* subKey) {
    CScopedRegKey key;
    if (::RegOpenKeyExW(root, subKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return;
    ReadInto(key.Get(), L"Identifier", identifier);
    ReadInto(key.Get(), L"VendorIdentifier", vendorIdentifier);
    ReadInto(key.Get(), L"ProcessorNameString", processorName);
}

std::wstring CProcessorInfo::DisplayName() const {
    std::wstring text = processorName[0] ? std::wstring(processorName)
                                         : std::wstring(identifier) + L" " + vendorIdentifier;
    const size_t first = text.find_first_not_of(L" \t\r\n\v\f");
    return first == std::wstring::npos ? std::wstring() : text.substr(first);
}
