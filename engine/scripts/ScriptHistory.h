#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "base/db/ADORecordset.h"
#include "base/core/Log.h"
#include "engine/scripts/IUpdateScriptManager.h"
#include "engine/scripts/ModuleTopDate.h"

// The script history table KTRDIARY of the product database: one row per
// applied script (MODULE_CD such as XAT, UPGRADE_DT, VER_INFO such as
// 20080301, SOLUTION_CD). Runs its statements one after the other on the
// script manager's recordset; each operation returns false on failure with
// the recordset's error text as the error message, error code SCRIPT_ERROR_SQL and
// a log entry. Codes from outside reach the statements as quoted literals.
// Used by one thread at a time.
class CScriptHistory {
public:
    // The recordset, the log and the module list belong to the script manager
    // and outlive this object; modules are upper-case codes in registration order.
    CScriptHistory(bcl::database::access::ado::CADORecordset& recordset, bcl::CLog& log,
                   const std::wstring& solutionCode, const std::vector<std::wstring>& modules);

    // Creates the table when it is missing.
    bool CheckTable();
    // MODULE_CD followed by VER_INFO of every row of the registered modules
    // (of the solution when no module is registered), in row order.
    bool GetKTRDiaryList(std::vector<std::wstring>& history);
    // Rebuilds the map: per module, the newest VER_INFO of each kind.
    bool GetTopDateModules(CModuleTopDateMap& topDates);
    // Records one applied script (its file name gives MODULE_CD and VER_INFO),
    // replacing an earlier row of the same script.
    bool ScriptUpdated(const std::wstring& scriptPath);

    // The file name of a script path without its extension (XAT20080301).
    static std::wstring ScriptCode(const std::wstring& scriptPath);
    // MODULE_CD and VER_INFO of a script path: its ScriptCode split after
    // solution code + first module + kind letter.
    void SplitScriptName(const std::wstring& scriptPath, std::wstring& moduleCode, std::wstring& versionInfo) const;
    // Width of MODULE_CD: solution code + first module + 1, at least 3.
    size_t ModuleCodeWidth() const;

    const std::wstring& GetErrorMessage() const { return m_errorMessage; }
    DWORD GetErrorCode() const { return m_errorCode; }

private:
    // Solution code + first module + 1: where a script code splits.
    size_t SplitWidth() const;
    bool Run(const std::wstring& sql, const wchar_t* logFormat);
    bool Fail(const wchar_t* logFormat);
    std::wstring TopDateRow(const std::wstring& name, const std::wstring& codePrefix) const;

    bcl::database::access::ado::CADORecordset& m_recordset;
    bcl::CLog& m_log;
    std::wstring m_solutionCode;
    const std::vector<std::wstring>& m_modules;
    std::wstring m_errorMessage;
    DWORD m_errorCode = 0;
};
