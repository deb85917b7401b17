#pragma once
// The SQL script manager as its client (the update agent) sees it: one
// manager per solution code ("X", "S"). Made by CreateUpdateScriptManager,
// released with SafeDelete.
//
// Threads: every operation is called from the client's threads. Downloads
// with a listener report on the manager's message thread
// (IScriptDownloadListener); script runs report on the runner thread
// (IScriptInstallListener); both threads have COM initialised (apartment
// model). Destroying the manager stops a running download or script run and
// waits for its threads; the listeners hear nothing more.
// It may be destroyed from a final report (complete, error, stopped) but not
// from inside a progress report.
#include <windows.h>

#include <string>
#include <vector>

// Error codes of the script manager and its runner (component 1002).
enum : DWORD {
    SCRIPT_ERROR_READ = 0x10001002,             // "%s : Cannot read Script file"
    SCRIPT_ERROR_SQL = 0x10011002,              // the recordset's error text
    SCRIPT_ERROR_OPEN = 0x10021002,             // "%s : file open failed"
    SCRIPT_ERROR_VERSION = 0x10031002,          // "Invalid Version Info in Script File"
    SCRIPT_ERROR_DOWNLOAD = 0x10041002,         // "failed to download file : %s..."
    SCRIPT_ERROR_EXTRACT = 0x10051002,          // "failed to extract file : %s", "failed extract file : %s"
    SCRIPT_ERROR_FILE_EXISTS = 0x10061002,      // "The script file exist already"
    SCRIPT_ERROR_FILE_MISSING = 0x10071002,     // "The script file not exist"
    SCRIPT_ERROR_LOAD_CATALOG = 0x10081002,     // "Failed to load Script.xml file"
    SCRIPT_ERROR_MODULE_EXISTS = 0x10091002,    // "The Module Name exist already"
    SCRIPT_ERROR_MODULE_MISSING = 0x100a1002,   // "The Module Name not exist"
    SCRIPT_ERROR_EXECUTE_FILE = 0x100b1002,     // the runner's error text
};

// One script archive to download; texts cut to 259 characters.
struct SCRIPT_DOWNLOAD_RECORD {
    wchar_t fileName[260];  // the script file name and ".zip"
    wchar_t folder[260];    // the local script folder
    wchar_t url[260];
};

struct MODULE_NAME_RECORD {
    wchar_t name[20];  // module code, cut to 19 characters
};

// Implemented by the client; called on the manager's message thread. A
// download ends with exactly one of complete, error or stopped.
class IScriptDownloadListener {
public:
    virtual ~IScriptDownloadListener() {}
    virtual void OnScriptDownloadProgress(const std::wstring& file, DWORD done, DWORD total, int number, int count,
                                          const std::wstring& doneText, const std::wstring& totalText) {}
    virtual void OnScriptDownloadComplete() {}
    virtual void OnScriptDownloadError(const std::wstring& text) {}
    virtual void OnScriptDownloadStopped() {}
};

// Implemented by the client; called on the runner thread. A run ends with
// exactly one of complete, stopped or an error that ends it.
class IScriptInstallListener {
public:
    // After each batch; percent 100 once the script ran whole and was recorded.
    virtual bool OnScriptInstallProgress(const std::wstring& scriptPath, long fileCount, long fileNumber,
                                         long percent) {
        return true;
    }
    virtual void OnScriptInstallComplete() {}
    // scriptOrName is the script path, or its file name without extension when
    // recording the script in the history table failed.
    virtual void OnScriptInstallError(const std::wstring& scriptOrName, const std::wstring& text) {}
    virtual void OnScriptInstallStopped() {}

protected:
    ~IScriptInstallListener() = default;
};

class IUpdateScriptManager {
public:
    virtual ~IUpdateScriptManager() {}

    virtual bool AddScriptFile(const std::wstring& fileName) = 0;
    virtual bool RemoveScriptFile(const std::wstring& fileName) = 0;
    virtual void ClearScriptFiles() = 0;
    virtual long GetScriptFileCount() = 0;
    // Fetches the script catalogs and selects the scripts that the database
    // lacks, in running order: their number, or -1 (see GetErrorMessage).
    virtual long CheckUpdate() = 0;
    // One record per selected script, in running order.
    virtual const std::vector<SCRIPT_DOWNLOAD_RECORD>& BuildDownloadList() = 0;
    // With a listener: starts the download and returns at once (false when
    // one is still running). Without: downloads here, false at the first failure.
    virtual bool StartDownload(IScriptDownloadListener* listener) = 0;
    virtual void Cancel() = 0;
    // Runs the selected scripts on the runner thread; each script that ran
    // whole is recorded in the history table. With clearAfterRun the
    // manager's files in the script folder are deleted after a complete run.
    virtual bool ExecuteScripts(IScriptInstallListener* listener, bool clearAfterRun) = 0;
    virtual void StopScripts() = 0;
    // Deletes this manager's script files and archives in the script folder;
    // the files of a manager of another solution code stay.
    virtual void ClearTempFolder() = 0;
    virtual bool AddModule(const std::wstring& module) = 0;
    virtual bool RemoveModule(const std::wstring& module) = 0;
    virtual void ClearModules() = 0;
    virtual long GetModuleCount() = 0;
    virtual const std::vector<MODULE_NAME_RECORD>& GetModuleList() = 0;
    virtual std::wstring GetErrorMessage() = 0;
    // Downloads one archive into the folder and unpacks it, on this thread.
    virtual bool DownloadScriptFile(const std::wstring& url, const std::wstring& folder,
                                    const std::wstring& unused) = 0;
    // Runs one script on this thread and records it.
    virtual bool ExecuteScriptFile(const std::wstring& scriptPath, bool deleteAfter) = 0;
    virtual DWORD GetErrorCode() = 0;
    // Selection by the history alone: every script the history lacks.
    virtual bool SetDiaryOnlyCheck(bool diaryOnly) = 0;
};

// A connected manager for one solution code, or null when an argument is null
// or the database cannot be reached (two connections: the manager's own and
// its runner's). baseUrl is the script area of the update server.
IUpdateScriptManager* CreateUpdateScriptManager(const wchar_t* baseUrl, const wchar_t* solutionCode,
                                                const wchar_t* connectionString, const wchar_t* user,
                                                const wchar_t* password);
