#pragma once
// The download exclusions of DownExceptPath.ini: which catalog entries (path
// and folder type, written "path(type)") a check leaves alone, for everybody
// (the automatic list, group "AUTO") or for named customer groups.
#include <map>
#include <set>
#include <string>
#include <vector>

class CIniFile;

// The entries of one group.
using CExceptSet = std::set<std::wstring>;

class CDownExceptPaths {
public:
    // Enabled groups: outlive every load.
    void AddGroup(const std::wstring& name);
    // Also drops the group's custom set.
    void RemoveGroup(const std::wstring& name);
    // Also empties the custom table.
    void ClearGroups();

    // Empties both tables; nothing is excluded until the next Load.
    void Reset();
    // Reads the fetched file: the AUTO switch and the lists of enabled groups.
    void Load(const std::wstring& iniPath);
    bool IsLoaded() const { return m_loaded; }
    bool IsAutomatic() const { return m_automatic; }

    // True when the entry "path(folderType)" is listed (exact text).
    bool IsExcluded(const std::wstring& folderType, const std::wstring& path) const;

private:
    void ReadSection(const CIniFile& ini, const wchar_t* section, std::map<std::wstring, CExceptSet>& table);
    bool IsEnabled(const std::wstring& name) const;

    bool m_loaded = false;
    bool m_automatic = false;
    std::vector<std::wstring> m_groups;
    std::map<std::wstring, CExceptSet> m_autoTable;
    std::map<std::wstring, CExceptSet> m_customTable;
};
