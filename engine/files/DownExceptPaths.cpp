/*
 * Keeps the list of enabled exclusion groups and, on each Load, reads DownExceptPath.ini into one
 * of two tables that map a group name to its set of "path(type)" texts. IsExcluded builds the same
 * text from an entry and looks it up. Groups must be added before Load, because ReadSection keeps
 * only the keys that name an enabled group; in automatic mode Load enables "AUTO" itself. Reset
 * empties the tables but keeps the groups.
 */
#include "engine/files/DownExceptPaths.h"

#include <algorithm>

#include "base/core/IniFile.h"

void CDownExceptPaths::AddGroup(const std::wstring& name) {
    if (!IsEnabled(name)) m_groups.push_back(name);
}

void CDownExceptPaths::RemoveGroup(const std::wstring& name) {
    m_groups.erase(std::remove(m_groups.begin(), m_groups.end(), name), m_groups.end());
    // The group's automatic set stays until the next Reset, so only the custom table forgets it at
    // once.
    m_customTable.erase(name);
}

void CDownExceptPaths::ClearGroups() {
    m_groups.clear();
    m_customTable.clear();
}

void CDownExceptPaths::Reset() {
    m_autoTable.clear();
    m_customTable.clear();
    // IsExcluded does not look at this flag; the manager checks IsLoaded before asking.
    m_loaded = false;
}

bool CDownExceptPaths::IsEnabled(const std::wstring& name) const {
    return std::find(m_groups.begin(), m_groups.end(), name) != m_groups.end();
}

void CDownExceptPaths::Load(const std::wstring& iniPath) {
    CIniFile ini(iniPath.c_str());
    m_loaded = true;
    m_automatic = ini.GetBool(L"DownExceptType", L"AUTO", FALSE) != FALSE;
    if (m_automatic) {
        AddGroup(L"AUTO");
        ReadSection(ini, L"DownExceptPath_Auto", m_autoTable);
    } else {
        ReadSection(ini, L"DownExceptPath_Custom", m_customTable);
    }
}

void CDownExceptPaths::ReadSection(const CIniFile& ini, const wchar_t* section,
                                   std::map<std::wstring, CExceptSet>& table) {
    std::vector<std::wstring> keys;
    ini.GetKeyNames(section, &keys);
    for (const std::wstring& key : keys) {
        // A key already in the table keeps the set read first, so a second Load without Reset adds
        // only groups it has not seen.
        if (!IsEnabled(key) || table.count(key)) continue;
        const std::wstring value = ini.GetString(section, key.c_str(), L"");
        CExceptSet entries;
        size_t start = 0;
        // Splits on ':' and drops empty pieces: "a::b:" gives {"a", "b"}. The loop runs while
        // start <= size, so the last piece is read, and start = size + 1 ends it.
        while (start <= value.size()) {
            size_t stop = value.find(L':', start);
            if (stop == std::wstring::npos) stop = value.size();
            if (stop > start) entries.insert(value.substr(start, stop - start));
            start = stop + 1;
        }
        table[key] = entries;
    }
}

bool CDownExceptPaths::IsExcluded(const std::wstring& folderType, const std::wstring& path) const {
    const std::wstring key = path + L"(" + folderType + L")";
    if (m_automatic) {
        auto found = m_autoTable.find(L"AUTO");
        return found != m_autoTable.end() && found->second.count(key) != 0;
    }
    // In custom mode a listing in any loaded group excludes the entry.
    for (const auto& group : m_customTable) {
        if (group.second.count(key)) return true;
    }
    return false;
}
