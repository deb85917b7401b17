/*
 * Reads and writes the KTRDIARY history table through one shared recordset, building each
 * statement as SQL text. Every statement goes through Run. On failure Run calls Fail, which
 * records the recordset's error text and SCRIPT_ERROR_SQL, logs a line and closes the recordset.
 * Script file names are split at a fixed width, solution code plus first module plus one, into
 * MODULE_CD and VER_INFO. The same width sizes MODULE_CD when CheckTable creates the table.
 * GetTopDateModules queries the newest VER_INFO per kind letter for each module and fills the
 * caller's map.
 */
#include "engine/scripts/ScriptHistory.h"

#include <cstdio>

#include "base/core/PathFunctions.h"
#include "base/db/SqlText.h"

using bcl::database::access::ado::CADORecordset;

namespace {

// Kind letters in the column order TopDateRow emits; the terminating NUL ends its loop.
const wchar_t kKinds[] = L"TVPRD";

}  // namespace

// Only references are kept, so every later query sees the module list as it stands at that moment.
CScriptHistory::CScriptHistory(CADORecordset& recordset, bcl::CLog& log, const std::wstring& solutionCode,
                               const std::vector<std::wstring>& modules)
    : m_recordset(recordset), m_log(log), m_solutionCode(solutionCode), m_modules(modules) {}

bool CScriptHistory::Fail(const wchar_t* logFormat) {
    // Read first, before the recordset calls below can change the thread's last error.
    const DWORD lastError = ::GetLastError();
    m_errorMessage = m_recordset.GetLastErrorString();
    m_errorCode = SCRIPT_ERROR_SQL;
    // Room for the error text plus the format's fixed words and number; swprintf cuts anything
    // longer.
    std::vector<wchar_t> text(m_errorMessage.size() + 256);
    swprintf(text.data(), text.size(), logFormat, static_cast<unsigned>(lastError), m_errorMessage.c_str());
    m_log.Write(bcl::LOG_ERROR, text.data());
    // Closing here frees the recordset for the next statement, whichever step failed.
    m_recordset.Close();
    return false;
}

bool CScriptHistory::Run(const std::wstring& sql, const wchar_t* logFormat) {
    // On success the recordset stays open for the caller to read and close.
    if (!m_recordset.Open(sql, CADORecordset::kAny)) return Fail(logFormat);
    return true;
}

size_t CScriptHistory::SplitWidth() const {
    // Example: solution X with first module A gives 1+1+1 = 3, so XAT20080301 splits into XAT and
    // 20080301. Later modules are ignored.
    return m_solutionCode.size() + (m_modules.empty() ? 0 : m_modules.front().size()) + 1;
}

size_t CScriptHistory::ModuleCodeWidth() const {
    const size_t width = SplitWidth();
    // With no modules and a one-letter solution code the width is 2; the column is still made 3
    // wide.
    return width < 3 ? 3 : width;
}

bool CScriptHistory::CheckTable() {
    if (!Run(L"SELECT 1 FROM SYSOBJECTS WHERE NAME = 'KTRDIARY'", L"Error CheckTable1(0x%8x) - %ls")) return false;
    // Any returned row means a table of that name is listed in SYSOBJECTS.
    const bool exists = m_recordset.IsOpen() && m_recordset.GetRecordCount() != 0;
    m_recordset.Close();
    if (exists) return true;
    // 512 characters hold the fixed statement plus the width's digits.
    wchar_t sql[512];
    swprintf(sql, 512,
             L"CREATE TABLE KTRDIARY (MODULE_CD nvarchar(%u) NOT NULL, UPGRADE_DT datetime NOT NULL DEFAULT "
             L"(getdate()), VER_INFO nvarchar(20) NOT NULL, SOLUTION_CD nvarchar(2) NULL)",
             static_cast<unsigned>(ModuleCodeWidth()));
    if (!Run(sql, L"Error CheckTable2(0x%8x) - %ls")) return false;
    m_recordset.Close();
    return true;
}

bool CScriptHistory::GetKTRDiaryList(std::vector<std::wstring>& history) {
    std::wstring sql = L"SELECT MODULE_CD, VER_INFO FROM KTRDIARY WHERE ";
    // Without modules one LIKE test on the solution code covers every row; otherwise there is one
    // test per module, joined by OR.
    if (m_modules.empty()) {
        sql += L"MODULE_CD LIKE " + SqlLikePrefix(m_solutionCode, true);
    } else {
        for (size_t i = 0; i < m_modules.size(); ++i) {
            if (i > 0) sql += L" OR ";
            sql += L"MODULE_CD LIKE " + SqlLikePrefix(m_solutionCode + m_modules[i], true);
        }
    }
    if (!Run(sql, L"Error GetKTRDiaryList1(0x%8x) - %ls")) return false;
    m_log.Write(bcl::LOG_INFO, L"**********KTRDIARY INFO.**********");
    m_log.Write(bcl::LOG_INFO, L"MODULE_CD : VER_INFO");
    size_t count = 0;
    // A field read failure goes to Fail, and entries already appended stay in history.
    while (m_recordset.IsOpen() && !m_recordset.IsEof()) {
        std::wstring moduleCode, versionInfo;
        if (!m_recordset.GetFieldValue(L"MODULE_CD", moduleCode, L""))
            return Fail(L"Error GetKTRDiaryList2(0x%8x) - %ls");
        if (!m_recordset.GetFieldValue(L"VER_INFO", versionInfo, L""))
            return Fail(L"Error GetKTRDiaryList3(0x%8x) - %ls");
        // Code and version joined give back the script's ScriptCode, e.g. XAT + 20080301 is
        // XAT20080301.
        history.push_back(moduleCode + versionInfo);
        ++count;
        m_log.Write(bcl::LOG_INFO, moduleCode + L" : " + versionInfo);
        m_recordset.MoveNext();
    }
    m_log.Write(bcl::LOG_INFO, L"********KTRDIARY INFO(TOTAL : " + std::to_wstring(count) + L")********");
    m_recordset.Close();
    return true;
}

std::wstring CScriptHistory::TopDateRow(const std::wstring& name, const std::wstring& codePrefix) const {
    std::wstring row = L"SELECT " + SqlLiteral(name) + L" AS MOD";
    for (const wchar_t* kind = kKinds; *kind; ++kind) {
        // Each subquery takes the largest VER_INFO among codes starting with the prefix plus the
        // kind letter. MAX compares text, which orders equal-length dates such as 20080301
        // correctly.
        row += L", (SELECT MAX(VER_INFO) FROM KTRDIARY WHERE MODULE_CD LIKE " +
               SqlLikePrefix(codePrefix + *kind, false) + L") AS " + *kind;
    }
    return row;
}

bool CScriptHistory::GetTopDateModules(CModuleTopDateMap& topDates) {
    // Cleared first, so a failure partway through leaves only the rows read so far.
    topDates.clear();
    const wchar_t* logFormat;
    std::wstring sql;
    if (m_modules.empty()) {
        logFormat = L"Error GetTopDateModules1(0x%8x) - %ls";
        // With no modules the single row is named NOMOD and covers the whole solution code.
        sql = TopDateRow(L"NOMOD", m_solutionCode);
    } else if (m_modules.size() == 1) {
        logFormat = L"Error GetTopDateModules2(0x%8x) - %ls";
        sql = TopDateRow(m_modules.front(), m_solutionCode + m_modules.front());
    } else {
        logFormat = L"Error GetTopDateModules3(0x%8x) - %ls";
        // Several modules: one row each, joined by UNION inside the derived table A.
        sql = L"SELECT A.MOD, A.T, A.V, A.P, A.R, A.D  FROM (";
        for (size_t i = 0; i < m_modules.size(); ++i) {
            if (i > 0) sql += L"\r\nUNION\r\n";
            sql += TopDateRow(m_modules[i], m_solutionCode + m_modules[i]);
        }
        sql += L")A";
    }
    if (!Run(sql, logFormat)) return false;
    const bool several = m_modules.size() > 1;
    if (several) {
        m_log.Write(bcl::LOG_INFO, L"------------------Module Top Date Info------------------");
        m_log.Write(bcl::LOG_INFO, L"MOD : TABLE : VIEW : PROCEDURE : TRIGGER : DATA");
    }
    while (m_recordset.IsOpen() && !m_recordset.IsEof()) {
        std::wstring values[6];
        const wchar_t* columns[6] = {L"MOD", L"T", L"V", L"P", L"R", L"D"};
        for (int i = 0; i < 6; ++i) {
            if (!m_recordset.GetFieldValue(columns[i], values[i], L"")) return Fail(logFormat);
        }
        // A repeated MOD value replaces the earlier entry.
        topDates[values[0]].reset(new CModuleTopDate(values[1], values[2], values[3], values[4], values[5]));
        // With one module or none only one row is expected, so the loop stops after it without
        // logging.
        if (!several) break;
        m_log.Write(bcl::LOG_INFO, values[0] + L" : " + values[1] + L" : " + values[2] + L" : " + values[3] + L" : " +
                               values[4] + L" : " + values[5]);
        m_recordset.MoveNext();
    }
    if (several) m_log.Write(bcl::LOG_INFO, std::wstring(56, L'-'));
    m_recordset.Close();
    return true;
}

// Drops only the last extension: a.b.sql gives a.b, and a name without a dot is kept whole.
std::wstring CScriptHistory::ScriptCode(const std::wstring& scriptPath) {
    std::wstring name = GetFileNameFromPath(scriptPath);
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    return name;
}

void CScriptHistory::SplitScriptName(const std::wstring& scriptPath, std::wstring& moduleCode,
                                     std::wstring& versionInfo) const {
    const std::wstring name = ScriptCode(scriptPath);
    const size_t width = SplitWidth();
    moduleCode = name.substr(0, width);
    // A name no longer than the width becomes the whole MODULE_CD with an empty VER_INFO.
    versionInfo = width < name.size() ? name.substr(width) : std::wstring();
}

bool CScriptHistory::ScriptUpdated(const std::wstring& scriptPath) {
    std::wstring moduleCode, versionInfo;
    SplitScriptName(scriptPath, moduleCode, versionInfo);
    // Both statements log with this format. The DELETE removes any row of the same code and
    // version, so a rerun leaves one row.
    const wchar_t* logFormat = L"Error ScriptUpdated(0x%8x) - %ls";
    // Two statements: some drivers take one statement per call.
    // The columns are nvarchar: the values go as Unicode literals.
    if (!Run(L"DELETE FROM KTRDIARY WHERE MODULE_CD = " + SqlUnicodeLiteral(moduleCode) +
                 L" AND VER_INFO = " + SqlUnicodeLiteral(versionInfo),
             logFormat))
        return false;
    // SOLUTION_CD is written as the literal X.
    if (!Run(L"INSERT INTO KTRDIARY (MODULE_CD, UPGRADE_DT, VER_INFO, SOLUTION_CD) VALUES (" +
                 SqlUnicodeLiteral(moduleCode) + L", GETDATE(), " + SqlUnicodeLiteral(versionInfo) + L", N'X')",
             logFormat))
        return false;
    // Only the INSERT's recordset remains open to close here.
    m_recordset.Close();
    return true;
}
