#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "base/core/Log.h"
#include "engine/scripts/ModuleTopDate.h"

class CScriptCatalog;

// One candidate script of the catalog.
struct SCRIPT_FILE_INFO {
    DWORD sortKey = 0;
    std::wstring solution;
    std::wstring module;
    std::wstring kind;
    std::wstring date;
    // The four texts joined and ".SQL".
    std::wstring FileName() const { return solution + module + kind + date + L".SQL"; }
};

// Chooses the scripts of a catalog that the database still lacks and orders
// them: by the date groups of Script.ini, then by module registration order,
// then tables, views, procedures, triggers and data. Script names are
// solution code, module code, kind letter, an eight-digit date and a
// four-character ending (XAT20080301.SQL). Used by one thread at a time.
class CScriptSelector {
public:
    // The log belongs to the script manager and outlives this object.
    CScriptSelector(const std::wstring& solutionCode, bcl::CLog& log);

    // Order values: the k-th module registered since the last clear gets
    // 6 + 5k, kept when others are removed.
    void AddModule(const std::wstring& module);
    void RemoveModule(const std::wstring& module);
    void ClearModules();
    bool HasModule(const std::wstring& module) const { return m_moduleValues.count(module) != 0; }
    // The k-th date of section DATE gets 201 + 200k; a date listed twice keeps its first value.
    void AddDateGroup(const std::wstring& date);
    void ClearDateGroups() { m_dateGroups.clear(); }

    // The name rule on the upper-cased name; false for a name that does not
    // begin with the solution code, is shorter than 14 characters, whose
    // date is not eight digits or that holds characters a file name cannot.
    bool ParseScriptName(const std::wstring& name, std::wstring& module, std::wstring& kind,
                         std::wstring& date) const;
    // Date group value + module value + kind rank (T 1, V 2, P 3, R 4, D 5, other 0).
    DWORD GetSortKey(const std::wstring& module, const std::wstring& kind, const std::wstring& date) const;
    // Strict order of candidates: by sort key, then by date.
    static bool RunsBefore(const SCRIPT_FILE_INFO& a, const SCRIPT_FILE_INFO& b);

    // The catalog's scripts of registered modules, in running order, that the
    // history and the newest recorded dates say are new; appended to scriptFiles.
    // SelectNewScripts does the choosing on parsed candidates already in order.
    void BuildUpdateList(const std::vector<std::wstring>& history, CScriptCatalog& catalog,
                         const CModuleTopDateMap& topDates, bool diaryOnly, std::vector<std::wstring>& scriptFiles);
    void SelectNewScripts(const std::vector<SCRIPT_FILE_INFO>& sorted, const std::vector<std::wstring>& history,
                          const CModuleTopDateMap& topDates, bool diaryOnly, std::vector<std::wstring>& scriptFiles);

private:
    std::wstring m_solutionCode;
    bcl::CLog& m_log;
    std::map<std::wstring, std::wstring> m_moduleValues;  // module code -> order value as decimal text
    unsigned m_modulesAdded = 0;
    std::map<std::wstring, std::wstring> m_dateGroups;  // date -> group value as decimal text
};
