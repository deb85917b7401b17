#pragma once
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/db/ADODataBase.h"
#include "base/db/ADORecordset.h"
#include "engine/scripts/IScriptRunner.h"
#include "engine/scripts/IUpdateScriptManager.h"
#include "engine/scripts/ScriptRunnerThread.h"

// Runs SQL script files: each file is split into batches at its "GO" lines
// and the batches run one by one on the runner's own connection. The
// connection is opened on the creating thread and used on the runner thread.
class CScriptRunner : public IScriptRunner {
public:
    CScriptRunner();
    ~CScriptRunner() override;

    bool Connect(const std::wstring& connectionString, const std::wstring& user, const std::wstring& password);

    long Start(IScriptRunnerListener* listener) override;
    void Stop() override { m_stop = true; }
    void ClearScriptFiles() override { m_scriptFiles.clear(); }
    bool AddScriptFile(const std::wstring& path) override;
    bool RemoveScriptFile(const std::wstring& path) override;
    long GetScriptFileCount() override { return static_cast<long>(m_scriptFiles.size()); }
    std::wstring GetErrorMessage() override { return m_errorMessage; }
    bool ExecuteBatch(const std::wstring& sql) override;
    void SetKeepEncryption(bool keep) override { m_keepEncryption = keep; }
    void SetStopOnError(bool stop) override { m_stopOnError = stop; }
    void SetCheckVersion(bool check) override { m_checkVersion = check; }
    DWORD GetErrorCode() override { return m_errorCode; }

    // The run itself (runner thread or caller's thread): 1 when it completed
    // or stopped, 0 when it ended at an error.
    long RunScripts();
    // Splits one script file into its batches; false (after OnError) when the
    // file cannot be opened or its version lines do not match its name.
    bool ParseScriptFile(const std::wstring& path, std::vector<std::wstring>& batches);

private:
    void Fail(DWORD code, const std::wstring& message, const std::wstring& path);

    bcl::database::access::ado::CADODataBase m_database;
    bcl::database::access::ado::CADORecordset* m_recordset = nullptr;
    std::wstring m_errorMessage;
    std::vector<std::wstring> m_scriptFiles;
    CScriptRunnerThread m_thread;
    bool m_keepEncryption = true;
    std::atomic<bool> m_stop{false};
    bool m_stopOnError = true;
    bool m_checkVersion = false;
    DWORD m_errorCode = 0;
};
