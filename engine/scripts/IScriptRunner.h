#pragma once
// The SQL script runner under the script manager: runs script files batch by
// batch against the product database and reports to a listener.
#include <windows.h>

#include <string>

// Implemented by the runner's owner (the script manager). Called on the thread
// that runs the scripts: the runner thread for a run with a listener. A run
// ends in exactly one of OnComplete, OnStop or, when it stops at an error, an
// OnError that is its last call.
class IScriptRunnerListener {
public:
    virtual ~IScriptRunnerListener() {}
    // After each batch of a file; percent is 100 for its last batch. The answer is not used.
    virtual bool OnProgress(const std::wstring& scriptPath, long fileCount, long fileNumber, long percent) {
        return true;
    }
    virtual void OnComplete() {}
    virtual void OnError(const std::wstring& scriptPath, const std::wstring& text) {}
    virtual void OnStop() {}
};

class IScriptRunner {
public:
    virtual ~IScriptRunner() {}
    // Runs the listed files once: with a listener on the runner thread (result
    // 1 at once), without one on the calling thread (1 when the run completed
    // or stopped, 0 when it ended at an error). 0 without files.
    virtual long Start(IScriptRunnerListener* listener) = 0;
    // Asks the run to stop after the file in hand; callable from any thread.
    virtual void Stop() = 0;
    virtual void ClearScriptFiles() = 0;
    // False for a path already listed (exact comparison).
    virtual bool AddScriptFile(const std::wstring& path) = 0;
    virtual bool RemoveScriptFile(const std::wstring& path) = 0;
    virtual long GetScriptFileCount() = 0;
    virtual std::wstring GetErrorMessage() = 0;
    // Runs one batch; on failure the error message is the recordset's error text.
    virtual bool ExecuteBatch(const std::wstring& sql) = 0;
    virtual void SetKeepEncryption(bool keep) = 0;
    virtual void SetStopOnError(bool stop) = 0;
    virtual void SetCheckVersion(bool check) = 0;
    virtual DWORD GetErrorCode() = 0;
};

// A connected runner, or null when the database cannot be reached. The caller
// owns it and frees it with SafeDelete.
IScriptRunner* CreateScriptRunner(const std::wstring& connectionString, const std::wstring& user,
                                  const std::wstring& password);
