/*
 * Runs a list of SQL script files against one ADO connection, either on the caller's thread or on
 * a worker thread that reports to a listener. Connect opens the database and builds the single
 * recordset that ExecuteBatch reuses for every batch. Start picks the mode: with no listener,
 * RunScripts runs at once and its result is returned; with one, the worker thread calls RunScripts
 * and Start returns 1. RunScripts parses each file into batches with ParseScriptFile, runs them in
 * order, and reports progress, errors, a stop or completion. Stop only sets a flag that RunScripts
 * reads between files.
 */
#include "engine/scripts/ScriptRunner.h"

#include <algorithm>
#include <cwctype>

#include "base/core/SafeDelete.h"
#include "base/core/StringConvert.h"
#include "base/core/TextFile.h"

using bcl::database::access::ado::CADORecordset;

namespace {

// rfind from position 0 can only match at the start, so this is a prefix test that does not search
// the rest of the text.
bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

void RemoveAll(std::wstring& text, const std::wstring& what) {
    // Each pass searches from the start again, so text that an erase joins into a new match is
    // removed as well.
    for (size_t at; (at = text.find(what)) != std::wstring::npos;) text.erase(at, what.size());
}

std::wstring Format(const wchar_t* format, const std::wstring& value) {
    std::wstring text(format);
    // Only the first "%s" is replaced; each format passed in this file holds exactly one.
    text.replace(text.find(L"%s"), 2, value);
    return text;
}

}  // namespace

IScriptRunner* CreateScriptRunner(const std::wstring& connectionString, const std::wstring& user,
                                  const std::wstring& password) {
    // The nothrow new turns an allocation failure into a null result instead of an exception, and
    // a runner that cannot connect is deleted, so callers only ever get a connected runner.
    CScriptRunner* runner = new (std::nothrow) CScriptRunner();
    if (!runner) return nullptr;
    if (!runner->Connect(connectionString, user, password)) {
        SafeDelete(&runner);
        return nullptr;
    }
    return runner;
}

CScriptRunner::CScriptRunner() : m_thread(*this) {}

CScriptRunner::~CScriptRunner() {
    // A run still going uses this object: let it end after its file and wait,
    // unless this is the runner thread itself (a listener deleting its owner).
    if (!m_thread.IsNone() && m_thread.GetThreadId() != ::GetCurrentThreadId()) {
        m_stop = true;
        ::WaitForSingleObject(m_thread.GetHandle(), INFINITE);
    }
    // The recordset is freed before the database closes because it was built on that database's
    // connection.
    SafeDelete(&m_recordset);
    m_database.Close();
}

bool CScriptRunner::Connect(const std::wstring& connectionString, const std::wstring& user,
                            const std::wstring& password) {
    // A failed open returns before the old recordset is touched; a successful one replaces it with
    // a recordset on the new connection.
    if (!m_database.Open(connectionString, user, password)) return false;
    SafeDelete(&m_recordset);
    m_recordset = new CADORecordset(m_database.GetConnection());
    return true;
}

long CScriptRunner::Start(IScriptRunnerListener* listener) {
    // An empty list returns 0 without any report, the same value as a run that ended at an error.
    if (m_scriptFiles.empty()) return 0;
    m_stop = false;
    // The listener is stored before either path because RunScripts reads it from the thread
    // object; a null listener means the run reports nothing.
    m_thread.SetListener(listener);
    if (!listener) return RunScripts();
    // Close releases the handle of an earlier run before a new thread starts; the return of 1 only
    // means the thread was started.
    m_thread.Close();
    m_thread.Start();
    return 1;
}

bool CScriptRunner::AddScriptFile(const std::wstring& path) {
    // Paths are compared as exact text, so duplicates are refused only when they are written
    // identically.
    if (std::find(m_scriptFiles.begin(), m_scriptFiles.end(), path) != m_scriptFiles.end()) return false;
    m_scriptFiles.push_back(path);
    return true;
}

bool CScriptRunner::RemoveScriptFile(const std::wstring& path) {
    auto it = std::find(m_scriptFiles.begin(), m_scriptFiles.end(), path);
    if (it == m_scriptFiles.end()) return false;
    m_scriptFiles.erase(it);
    return true;
}

bool CScriptRunner::ExecuteBatch(const std::wstring& sql) {
    if (!m_recordset) return false;
    // One recordset serves every batch: it is opened on the batch and closed again whether or not
    // the batch ran, and the error text of a failure stays in m_errorMessage for GetErrorMessage.
    bool ok = m_recordset->Open(sql, CADORecordset::kAny);
    if (ok)
        m_errorMessage.clear();
    else
        m_errorMessage = m_recordset->GetLastErrorString();
    m_recordset->Close();
    return ok;
}

void CScriptRunner::Fail(DWORD code, const std::wstring& message, const std::wstring& path) {
    m_errorCode = code;
    m_errorMessage = message;
    // Only a run with a listener hears of the failure; without one, the code and message are left
    // for GetErrorCode and GetErrorMessage.
    if (IScriptRunnerListener* listener = m_thread.GetListener()) listener->OnError(path, message);
}

bool CScriptRunner::ParseScriptFile(const std::wstring& path, std::vector<std::wstring>& batches) {
    CTextFile file;
    file.SetCodePage(CTextFile::GetCurrentLocaleCodePage());
    if (!file.Open(path.c_str(), CTextFile::modeRead | CTextFile::typeText)) {
        Fail(SCRIPT_ERROR_OPEN, Format(L"%s : file open failed", path), path);
        return false;
    }
    // The version lines are compared with the bare file name, upper-cased; for example,
    // C:\Scripts\xat20080301.sql gives XAT20080301.SQL.
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring fileName = ToUpper(slash == std::wstring::npos ? path : path.substr(slash + 1));
    std::wstring batch, line;
    while (file.ReadString(line)) {
        const std::wstring upper = ToUpper(Trim(line));
        // Only lines longer than 20 characters after trimming are checked, and only the two SET
        // lines can fail; every other line keeps matches true.
        if (m_checkVersion && upper.size() > 20) {
            bool matches = true;
            // Worked case: XAT20080301.SQL has 15 characters, and removing the last 12 (date and
            // ".SQL") leaves "XAT", which is compared with the three characters before the line's
            // last one. For VER_INFO, the eight characters before the last are compared with name
            // positions 3 to 10.
            if (StartsWith(upper, L"SET @MODULE_C")) {
                // SET @MODULE_CD = 'XAT' against XAT20080301.SQL
                matches = fileName.size() >= 12 &&
                          upper.substr(upper.size() - 4, 3) == fileName.substr(0, fileName.size() - 12);
            } else if (StartsWith(upper, L"SET @VER_INFO")) {
                // SET @VER_INFO = '20080301' against the date of the name
                matches = fileName.size() >= 11 && upper.substr(upper.size() - 9, 8) == fileName.substr(3, 8);
            }
            if (!matches) {
                Fail(SCRIPT_ERROR_VERSION, L"Invalid Version Info in Script File", path);
                return false;
            }
        }
        std::wstring text = line;
        // The line is rebuilt from its upper-cased form with the phrase removed, then the phrase
        // is put back on its own line or behind "--" as a comment, as SetKeepEncryption chose.
        if (upper.find(L"WITH ENCRYPTION") != std::wstring::npos) {
            text = upper;
            RemoveAll(text, L"WITH ENCRYPTION");
            text += m_keepEncryption ? L"\r\nWITH ENCRYPTION\r\n" : L"\r\n--WITH ENCRYPTION\r\n";
        }
        // A line that is only GO after trimming ends the batch and is never sent itself; blank
        // batches are dropped, so two GO lines in a row yield no empty batch.
        if (upper == L"GO") {
            std::wstring finished = Trim(batch);
            if (!finished.empty()) batches.push_back(finished);
            batch.clear();
        } else {
            batch += text;
            batch += L"\r\n";
        }
    }
    // Text after the last GO, or a whole file without any GO, forms the final batch.
    std::wstring finished = Trim(batch);
    if (!finished.empty()) batches.push_back(finished);
    return true;
}

long CScriptRunner::RunScripts() {
    IScriptRunnerListener* listener = m_thread.GetListener();
    // A listener may delete this runner's owner, and so the runner, from its
    // final report: nothing of the object is read after one.
    const bool stopOnError = m_stopOnError;
    const long count = static_cast<long>(m_scriptFiles.size());
    // A Stop that came before the run begins reports OnStop and runs nothing.
    if (m_stop) {
        if (listener) listener->OnStop();
        return 1;
    }
    for (long i = 0; i < count; ++i) {
        const std::wstring path = m_scriptFiles[i];
        std::vector<std::wstring> batches;
        bool parsed = false;
        try {
            // ParseScriptFile reports its own failures; an exception while reading is reported
            // here as a read error. With stopOnError off, the run goes on with whatever batches
            // were collected.
            parsed = ParseScriptFile(path, batches);
        } catch (...) {
            Fail(SCRIPT_ERROR_READ, Format(L"%s : Cannot read Script file", path), path);
        }
        if (!parsed && stopOnError) return 0;
        const size_t n = batches.size();
        // j counts from 1 so that j * 100 / n is the share done after batch j: with 3 batches the
        // reports are 33, 66 and 100. A file with no batches gives no progress report.
        for (size_t j = 1; j <= n; ++j) {
            if (!ExecuteBatch(batches[j - 1])) {
                m_errorCode = SCRIPT_ERROR_SQL;
                if (listener) listener->OnError(path, m_errorMessage);
                if (stopOnError) return 0;
            }
            const long percent = j == n ? 100 : static_cast<long>(j * 100 / n);
            if (listener) listener->OnProgress(path, count, i + 1, percent);
        }
        // Stop is only looked at between files, so a file already begun runs all its batches
        // first.
        if (m_stop) {
            if (listener) listener->OnStop();
            return 1;
        }
    }
    if (listener) listener->OnComplete();
    return 1;
}
