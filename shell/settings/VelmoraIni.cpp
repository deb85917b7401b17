/*
 * Locates Velmora.ini, checks server address texts and fills in start-up defaults; ApplyDefaults
 * relies on IsServerAddress to decide whether an existing Server entry is kept.
 */
#include "shell/settings/VelmoraIni.h"

#include "base/core/StringConvert.h"
#include "shell/settings/VelmoraIniKeys.h"

using namespace velmora_ini;

std::wstring CVelmoraIni::PathIn(const std::wstring& programFolder) {
    std::wstring path = programFolder;
    if (path.empty() || path.back() != L'\\') path += L'\\';
    return path + L"Velmora.ini";
}

bool CVelmoraIni::IsServerAddress(const std::wstring& text) {
    const std::wstring upper = ToUpper(text);
    return upper.find(L"HTTP://") != std::wstring::npos || upper.find(L"HTTPS://") != std::wstring::npos;
}

bool CVelmoraIni::IsCleanServerAddress(const std::wstring& text) {
    for (wchar_t c : text) {
        if (c < L' ' || c == 0x7F) return false;
    }
    const std::wstring upper = ToUpper(text);
    // compare clips its length at the text's end, so a short text such as "http:/" just compares
    // unequal and is refused.
    return upper.compare(0, 7, L"HTTP://") == 0 || upper.compare(0, 8, L"HTTPS://") == 0;
}

void CVelmoraIni::ApplyDefaults(CIniFile& ini, const std::wstring& builtInAddress) {
    const std::wstring path = ini.GetPathName();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A missing path, or a directory with that name, counts as no file, and the full default set
    // is written instead of a repair.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ini.WriteString(kSection, kServer, builtInAddress.c_str());
        ini.WriteBool(kSection, kUseStartProgram, TRUE);
        ini.WriteBool(kSection, kUseAlarm, TRUE);
        ini.WriteUInt(kSection, kDBBackup1, 1);
        ini.WriteBool(kSection, kDBBackup2, FALSE);
        return;
    }
    const std::wstring server = ini.GetString(kSection, kServer, L"(null)");
    if (server.empty() || server == L"(null)" || !IsServerAddress(server)) {
        ini.WriteString(kSection, kServer, builtInAddress.c_str());
    }
}
