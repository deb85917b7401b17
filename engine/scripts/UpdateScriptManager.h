#pragma once
// The SQL script manager: script catalogs, selection, downloads, script runs
// and the history table for one solution code. Known only to its factory;
// clients use IUpdateScriptManager.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/db/ADODataBase.h"
#include "base/db/ADORecordset.h"
#include "base/core/CritSec.h"
#include "base/core/FileAppender.h"
#include "base/core/Log.h"
#include "base/core/ScopedHandle.h"
#include "base/core/Thread.h"
#include "engine/transfer/DownloadHost.h"
#include "engine/transfer/DownloadItem.h"
#include "engine/transfer/DownloadListener.h"
#include "engine/scripts/IScriptRunner.h"
#include "engine/scripts/IUpdateScriptManager.h"
#include "engine/scripts/ModuleTopDate.h"
#include "engine/scripts/ScriptHistory.h"
#include "engine/scripts/ScriptSelector.h"

class CDownloadEvent;

// The CDownloadHost base is the message thread (with the download thread): it
// receives the download thread's events and calls the client's
// IScriptDownloadListener. The runner reports
// to the manager through a member listener (its operations share names with
// the download side).
class CUpdateScriptManager : public IUpdateScriptManager, public IDownloadListener, public CDownloadHost {
public:
    CUpdateScriptManager(const std::wstring& baseUrl, const std::wstring& solutionCode);
    ~CUpdateScriptManager() override;

    // Opens the runner's connection and the manager's own; false with
    // "Failed to connect to database".
    bool Connect(const std::wstring& connectionString, const std::wstring& user, const std::wstring& password);

    // IUpdateScriptManager
    bool AddScriptFile(const std::wstring& fileName) override;
    bool RemoveScriptFile(const std::wstring& fileName) override;
    void ClearScriptFiles() override { m_scriptFiles.clear(); }
    long GetScriptFileCount() override { return static_cast<long>(m_scriptFiles.size()); }
    long CheckUpdate() override;
    const std::vector<SCRIPT_DOWNLOAD_RECORD>& BuildDownloadList() override;
    bool StartDownload(IScriptDownloadListener* listener) override;
    void Cancel() override { m_cancel = true; }
    bool ExecuteScripts(IScriptInstallListener* listener, bool clearAfterRun) override;
    void StopScripts() override;
    void ClearTempFolder() override;
    bool AddModule(const std::wstring& module) override;
    bool RemoveModule(const std::wstring& module) override;
    void ClearModules() override;
    long GetModuleCount() override { return static_cast<long>(m_modules.size()); }
    const std::vector<MODULE_NAME_RECORD>& GetModuleList() override;
    std::wstring GetErrorMessage() override { return m_errorMessage; }
    bool DownloadScriptFile(const std::wstring& url, const std::wstring& folder, const std::wstring& unused) override;
    bool ExecuteScriptFile(const std::wstring& scriptPath, bool deleteAfter) override;
    DWORD GetErrorCode() override { return m_errorCode; }
    bool SetDiaryOnlyCheck(bool diaryOnly) override { return m_diaryOnly = diaryOnly; }

    // IDownloadListener (called on the download thread)
    void OnProgress(const std::wstring& filePath, DWORD done, DWORD total, int number, int count,
                    const std::wstring& doneText, const std::wstring& totalText) override;
    void OnComplete() override;
    void OnError(const std::wstring& text) override;
    bool IsCancelled() override { return m_cancel || m_fetchFailed; }
    void OnStop() override;
    const std::vector<CDownloadItem>& GetDownloadItems() override { return m_downloadItems; }

    // The runner's reports (called on the runner thread).
    bool OnRunProgress(const std::wstring& scriptPath, long fileCount, long fileNumber, long percent);
    void OnRunComplete();
    void OnRunError(const std::wstring& scriptPath, const std::wstring& text);
    void OnRunStopped();

    // The folder the archives are downloaded and unpacked into: the system
    // temporary folder and "Script", without a trailing backslash.
    static std::wstring GetScriptFolder();
    // The URL of a script's archive below the base URL.
    std::wstring GetScriptUrl(const std::wstring& fileName) const;
    // True for a file of the script folder that belongs to this manager: a
    // script name of its solution code, or its archive.
    bool IsOwnFile(const std::wstring& fileName) const;
    // The folder of this manager's catalogs (Script.xml, Script.ini), with a
    // trailing backslash: a folder of its solution code below the catalog work
    // folder, or below the program folder when the work folder failed; the
    // managers of other solution codes keep theirs apart. Empty when the base
    // folder is unknown.
    std::wstring CatalogFolder() const;
    // The name of that folder: "Script_" and the solution code's letters and digits.
    std::wstring CatalogFolderName() const;

private:
    class CRunnerListener : public IScriptRunnerListener {
    public:
        explicit CRunnerListener(CUpdateScriptManager& manager) : m_manager(manager) {}
        bool OnProgress(const std::wstring& path, long count, long number, long percent) override {
            return m_manager.OnRunProgress(path, count, number, percent);
        }
        void OnComplete() override { m_manager.OnRunComplete(); }
        void OnError(const std::wstring& path, const std::wstring& text) override { m_manager.OnRunError(path, text); }
        void OnStop() override { m_manager.OnRunStopped(); }

    private:
        CUpdateScriptManager& m_manager;
    };

    bool DownloadServerFile(const std::wstring& name, const std::wstring& folder);
    // Fetches the item's archive into its folder and unpacks it there.
    bool DownloadFile(const CDownloadItem& item);
    // Unpacks a downloaded script archive; false (with the text) when it cannot be unpacked.
    bool ExtractArchive(const std::wstring& archive, std::wstring& failure);
    long EndCheck(long result);
    bool HandleDownloadEvent(CDownloadEvent* event) override;
    void SetError(DWORD code, const std::wstring& message);
    IScriptDownloadListener* DownloadListener();
    IScriptInstallListener* InstallListener();

    bcl::CLog m_log;
    std::wstring m_baseUrl;
    std::wstring m_solutionCode;
    std::vector<std::wstring> m_scriptFiles;
    IScriptDownloadListener* m_downloadListener = nullptr;
    std::atomic<bool> m_cancel{false};
    std::vector<CDownloadItem> m_downloadItems;
    std::wstring m_pendingArchive;
    std::vector<std::wstring> m_modules;
    CModuleTopDateMap m_topDates;
    IScriptRunner* m_runner = nullptr;
    bcl::database::access::ado::CADODataBase m_database;
    std::unique_ptr<bcl::database::access::ado::CADORecordset> m_recordset;
    std::unique_ptr<CScriptHistory> m_history;
    CScriptSelector m_selector;
    IScriptInstallListener* m_installListener = nullptr;
    bool m_clearAfterRun = true;
    std::wstring m_errorMessage;
    DWORD m_errorCode = 0;
    std::vector<SCRIPT_DOWNLOAD_RECORD> m_downloadList;
    std::vector<MODULE_NAME_RECORD> m_moduleList;
    bool m_diaryOnly = false;
    bool m_catalogInProgramFolder = false;
    std::unique_ptr<bcl::CFileAppender> m_appender;

    // Threads and their hand-over.
    bcl::CCritSec m_lock;
    std::atomic<bool> m_fetchFailed{false};
    std::wstring m_fetchFailure;  // written by the download thread before it reports its end
    CRunnerListener m_runnerListener{*this};
};
