/*
 * Filters and orders the script names of a catalog. Registered modules and the date groups of
 * Script.ini each get a numeric value kept as decimal text, and a name that parses into module,
 * kind letter and date gets a sort key that adds its date group value, module value and kind rank.
 * BuildUpdateList collects the parsable names of registered modules from the catalog XML, logs
 * them, sorts them stably and hands them to SelectNewScripts. SelectNewScripts keeps the ones that
 * the history and the newest recorded dates mark as new and appends their file names.
 */
#include "engine/scripts/ScriptSelector.h"

#include <algorithm>
#include <cstdlib>

#include "base/core/StringConvert.h"
#include "base/xml/XMLDOMNamedNodeMap.h"
#include "base/xml/XMLDOMNode.h"
#include "base/xml/XMLDOMNodeList.h"
#include "engine/scripts/ScriptCatalog.h"

namespace {

DWORD ValueOf(const std::map<std::wstring, std::wstring>& values, const std::wstring& key) {
    auto it = values.find(key);
    // An absent key counts as 0, so a date outside every date group adds nothing to the key.
    return it == values.end() ? 0 : static_cast<DWORD>(wcstoul(it->second.c_str(), nullptr, 10));
}

DWORD KindRank(const std::wstring& kind) {
    // The letter's position in this string plus one is its rank.
    static const wchar_t kKinds[] = L"TVPRD";
    if (kind.size() != 1) return 0;
    const wchar_t* at = wcschr(kKinds, kind[0]);
    // A kind of L'\0' makes wcschr find the terminator itself; the *at test turns that into 0,
    // like any unknown letter.
    return at && *at ? static_cast<DWORD>(at - kKinds + 1) : 0;
}

std::wstring Line(DWORD key, const std::wstring& name) { return std::to_wstring(key) + L" : " + name; }

}  // namespace

CScriptSelector::CScriptSelector(const std::wstring& solutionCode, bcl::CLog& log)
    : m_solutionCode(ToUpper(solutionCode)), m_log(log) {}

void CScriptSelector::AddModule(const std::wstring& module) {
    // With modules A, B and C added in turn, the values are 6, 11 and 16. RemoveModule does not
    // lower the counter, so a module added again gets a new, higher value, and adding one already
    // present overwrites its value.
    m_moduleValues[module] = std::to_wstring(6 + 5 * m_modulesAdded);
    ++m_modulesAdded;
}

void CScriptSelector::RemoveModule(const std::wstring& module) { m_moduleValues.erase(module); }

void CScriptSelector::ClearModules() {
    m_moduleValues.clear();
    m_modulesAdded = 0;
}

void CScriptSelector::AddDateGroup(const std::wstring& date) {
    if (m_dateGroups.count(date)) return;
    // The value comes from the count before the insert: the first date gets 201, the second 401,
    // the third 601.
    m_dateGroups[date] = std::to_wstring(201 + 200 * m_dateGroups.size());
}

bool CScriptSelector::ParseScriptName(const std::wstring& rawName, std::wstring& module, std::wstring& kind,
                                      std::wstring& date) const {
    const std::wstring name = ToUpper(rawName);
    if (name.empty() || name.size() < 14 || name.compare(0, m_solutionCode.size(), m_solutionCode) != 0)
        return false;
    if (name.size() < 13 + m_solutionCode.size()) return false;
    // The name becomes a local path and part of a URL: no folders, drives or wildcards.
    for (wchar_t c : name) {
        if (c < 0x20 || wcschr(L"\\/:*?\"<>|", c)) return false;
    }
    const size_t end = name.size();
    std::wstring parsedDate = name.substr(end - 12, 8);
    if (!std::all_of(parsedDate.begin(), parsedDate.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
        return false;
    // Worked case: with solution code "AB", the 18-character name "ABCDEP20080301.SQL" gives
    // module "CDE" from offset 2, kind "P" at 5 and date "20080301" from 6; the last four
    // characters are never read. A name exactly 13 characters longer than the code gives an empty
    // module.
    module = name.substr(m_solutionCode.size(), end - 13 - m_solutionCode.size());
    kind = name.substr(end - 13, 1);
    date = parsedDate;
    return true;
}

DWORD CScriptSelector::GetSortKey(const std::wstring& module, const std::wstring& kind,
                                  const std::wstring& date) const {
    // Worked case: the first date group (201), the second registered module (11) and kind P (3)
    // give 215.
    return ValueOf(m_dateGroups, date) + ValueOf(m_moduleValues, module) + KindRank(kind);
}

bool CScriptSelector::RunsBefore(const SCRIPT_FILE_INFO& a, const SCRIPT_FILE_INFO& b) {
    // Candidates sharing a key run in date order; the dates are eight digits, so text comparison
    // matches date order.
    if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
    return a.date < b.date;
}

void CScriptSelector::BuildUpdateList(const std::vector<std::wstring>& history, CScriptCatalog& catalog,
                                      const CModuleTopDateMap& topDates, bool diaryOnly,
                                      std::vector<std::wstring>& scriptFiles) {
    bcl::xml::ms::CXMLDOMNodeList nodes = catalog.GetDocument().SelectNodes(L"//catalog/fileinfo");
    m_log.Write(bcl::LOG_INFO, L"#######ScriptFile Detail Info(MISALIGNMENT)#######");
    std::vector<SCRIPT_FILE_INFO> candidates;
    const long count = nodes.GetLength();
    for (long i = 0; i < count; ++i) {
        bcl::xml::ms::CXMLDOMNode node = nodes.GetItem(i);
        // Entries without a name attribute, with a name the rule rejects, or of an unregistered
        // module are left out without a log entry.
        if (node.IsEmpty()) continue;
        bcl::xml::ms::CXMLDOMNode attribute = node.GetAttributes().GetNamedItem(L"name");
        if (attribute.IsEmpty()) continue;
        SCRIPT_FILE_INFO info;
        if (!ParseScriptName(attribute.GetText(), info.module, info.kind, info.date)) continue;
        if (!HasModule(info.module)) continue;
        // The solution field is the selector's upper-cased code, so FileName and the history code
        // are upper-case throughout.
        info.solution = m_solutionCode;
        info.sortKey = GetSortKey(info.module, info.kind, info.date);
        candidates.push_back(info);
        m_log.Write(bcl::LOG_INFO, Line(info.sortKey, info.FileName()));
    }
    m_log.Write(bcl::LOG_INFO, L"#######ScriptFile Detail Info(Total : " + std::to_wstring(candidates.size()) + L")#######");
    // Equal keys (one module, kind and date group) run in date order, then in catalog order.
    std::stable_sort(candidates.begin(), candidates.end(), &CScriptSelector::RunsBefore);
    SelectNewScripts(candidates, history, topDates, diaryOnly, scriptFiles);
}

void CScriptSelector::SelectNewScripts(const std::vector<SCRIPT_FILE_INFO>& sorted,
                                       const std::vector<std::wstring>& history, const CModuleTopDateMap& topDates,
                                       bool diaryOnly, std::vector<std::wstring>& scriptFiles) {
    m_log.Write(bcl::LOG_INFO, L"$$$$$$$ScriptFile Detail Info(ALIGNMENT)$$$$$$$");
    for (const SCRIPT_FILE_INFO& candidate : sorted) {
        const std::wstring fileName = candidate.FileName();
        m_log.Write(bcl::LOG_INFO, Line(candidate.sortKey, fileName));
        // History entries are compared as solution, module, kind and date joined, which is the
        // file name without ".SQL".
        const std::wstring code = candidate.solution + candidate.module + candidate.kind + candidate.date;
        const bool recorded = std::find(history.begin(), history.end(), code) != history.end();
        bool chosen;
        // In diary-only mode the history alone decides, and the top dates are never read.
        if (diaryOnly) {
            chosen = !recorded;
        } else {
            auto top = topDates.find(candidate.module);
            // A module with no recorded top date, or with a null entry, takes every script of that
            // module, even one the history already holds.
            if (top == topDates.end() || !top->second) {
                chosen = true;
            } else {
                // kind[0] of an empty kind is L'\0', which has no date.
                chosen = !recorded && top->second->GetDate(candidate.kind[0]) < candidate.date;
            }
        }
        if (chosen) scriptFiles.push_back(fileName);
    }
    // The closing log entry is a row of 49 dollar signs.
    m_log.Write(bcl::LOG_INFO, std::wstring(49, L'$'));
}
