#pragma once
// The file update manager: catalog check, downloads and installation for one
// update-server address and one install folder. Known only to its factory
// and to the installer; clients use IUpdateManager.
#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/core/CritSec.h"
#include "base/core/FileAppender.h"
#include "base/core/Log.h"
#include "base/core/ScopedHandle.h"
#include "base/core/Thread.h"
#include "engine/files/DownExceptPaths.h"
#include "engine/transfer/DownloadHost.h"
#include "engine/transfer/DownloadItem.h"
#include "engine/transfer/DownloadListener.h"
#include "engine/files/IUpdateManager.h"
#include "engine/files/LocalFileTimes.h"
#include "engine/files/UpdateInstaller.h"
#include "engine/files/UpdateManagerOptions.h"

class CDownloadEvent;
class CFileContent;

// The CDownloadHost base is the message thread (with the download thread): it
// receives the download thread's events and calls the client's
// IUpdateDownloadListener.
class CUpdateManager : public IUpdateManager, public IDownloadListener, public CDownloadHost {
public:
    CUpdateManager(const std::wstring& serverUrl, const std::wstring& installFolder,
                   const UPDATE_MANAGER_OPTIONS& options = UPDATE_MANAGER_OPTIONS());
    ~CUpdateManager() override;

    // IUpdateManager
    std::wstring GetServerUrl() override { return m_serverUrl; }
    std::wstring GetInstallFolder() override { return m_installFolder; }
    int CheckUpdate() override;
    const std::vector<UPDATE_FILE_RECORD>& GetUpdateFileList() override;
    bool StartDownload(IUpdateDownloadListener* listener, bool installAfter) override;
    void CancelDownload() override { m_downloadCancel = true; }
    int StartInstall(IUpdateInstallListener* listener) override;
    void CancelInstall() override { m_installCancel = true; }
    bool AddModule(const wchar_t* name) override;
    bool RemoveModule(const wchar_t* name) override;
    void ClearModules() override { m_modules.clear(); }
    int GetModuleCount() override { return static_cast<int>(m_modules.size()); }
    const std::vector<MODULE_RECORD>& GetModuleList() override { return m_modules; }
    const std::vector<DOWNLOAD_FILE_RECORD>& GetDownloadList() override;
    bool DownloadFile(const wchar_t* url, const wchar_t* folder, bool unpack) override;
    bool RegisterComponent(const std::wstring& filePath) override;
    void DeleteDownloadedFiles() override;
    std::wstring GetLastErrorText() override;
    void SetNewerOnly(bool newerOnly) override { m_newerOnly = newerOnly; }
    void SetPrivateCatalogName(const std::wstring& name) override { m_privateCatalogName = name; }
    bool AddPrivateFile(const std::wstring& name) override;
    bool RemovePrivateFile(const std::wstring& name) override;
    void ClearPrivateFiles() override { m_privateFiles.clear(); }
    int GetPrivateFileCount() override { return static_cast<int>(m_privateFiles.size()); }
    void SetPrivateGroupCatalogName(const std::wstring& name) override { m_privateGroupCatalogName = name; }
    bool AddPrivateFileGroup(const std::wstring& name) override;
    void RemovePrivateFileGroup(const std::wstring& name) override;
    void ClearPrivateFileGroups() override { m_privateGroups.clear(); }
    int GetPrivateFileGroupCount() override { return static_cast<int>(m_privateGroups.size()); }
    void AddExceptGroup(const std::wstring& name) override { m_exceptions.AddGroup(name); }
    void RemoveExceptGroup(const std::wstring& name) override { m_exceptions.RemoveGroup(name); }
    void ClearExceptGroups() override { m_exceptions.ClearGroups(); }
    DWORD GetLastErrorCode() override;
    void SetRegisterComponents(bool registerComponents) override { m_registerComponents = registerComponents; }

    // IDownloadListener (called on the download thread)
    void OnProgress(const std::wstring& filePath, DWORD done, DWORD total, int number, int count,
                    const std::wstring& doneText, const std::wstring& totalText) override;
    void OnComplete() override;
    void OnError(const std::wstring& text) override;
    bool IsCancelled() override { return m_downloadCancel; }
    void OnStop() override;
    const std::vector<CDownloadItem>& GetDownloadItems() override { return m_downloadItems; }

    // Catalog entry evaluation (on the thread that runs CheckUpdate).
    bool EvaluateCatalogEntry(const std::wstring& name, const std::wstring& folderType, const std::wstring& version,
                              const std::wstring& path, const std::wstring& date, const std::wstring& size);
    static void ParseCatalogDate(const std::wstring& date, WORD& year, WORD& month, WORD& day, WORD& hour,
                                 WORD& minute);
    // False when the values form no calendar time.
    static bool MakeFileTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, FILETIME& time);
    bool IsNewFile(const std::wstring& localPath, const std::wstring& version, const FILETIME* catalogTime,
                   const std::wstring& size) const;
    // Empty when the folder type names no folder this machine has.
    std::wstring BuildLocalPath(const std::wstring& folderType, const std::wstring& path,
                                const std::wstring& name) const;
    std::wstring BuildRemoteUrl(const std::wstring& folderType, const std::wstring& path,
                                const std::wstring& name) const;

    // Download exclusions.
    void LoadDownExceptPaths();
    bool IsExcludedPath(const std::wstring& folderType, const std::wstring& path) const;

    // For the installer.
    const std::vector<UPDATE_FILE_RECORD>& GetUpdateFiles() const { return m_updateFiles; }
    bool IsInstallCancelled() const { return m_installCancel; }
    bool ShouldRegisterComponents() const { return m_registerComponents; }
    void WriteLog(int level, const std::wstring& text);
    void SetLastError(DWORD code, const std::wstring& text);

    const std::wstring& GetCatalogName() const { return m_catalogName; }

private:
    // Error texts in the wording of this manager's build.
    std::wstring DownloadFailedText(const std::wstring& url) const;
    std::wstring ExtractFailedText(const std::wstring& archive, const DWORD* code) const;
    std::wstring LoadFailedText(const std::wstring& path) const;
    const wchar_t* ModuleNameNullText() const;

    int CheckTotal();
    int CheckModules();
    int CheckPrivateFiles();
    int CheckPrivateFileGroups();
    // Evaluates the catalog's entries (with names given, only the entries so named).
    int ReadCatalogEntries(CFileContent& content, const std::vector<std::wstring>* names = nullptr);
    // Fetches and opens a private catalog; false with code and text set when either fails.
    bool OpenPrivateCatalog(CFileContent& content, const std::wstring& name);
    // Fetches name + ".zip" from the server into folder and unpacks it.
    bool DownloadServerFile(const std::wstring& fileName, const std::wstring& folder);
    // Work folder, then (when allowed) the program folder; the folder that
    // worked, or empty when both failed.
    std::wstring FetchCatalog(const std::wstring& fileName);
    std::wstring LocalBaseFolder(const std::wstring& folderType) const;

    bool HandleDownloadEvent(CDownloadEvent* event) override;
    IUpdateDownloadListener* DownloadListener();
    // Ends the download, then gives the client its final report; nothing of
    // the manager is touched after it (the client may destroy the manager).
    void FinishDownload(const std::function<void(IUpdateDownloadListener&)>& report);
    void DeleteCatalogFiles();
    void WaitForThreads();

    UPDATE_MANAGER_OPTIONS m_options;
    bcl::CLog m_log;
    std::unique_ptr<bcl::CFileAppender> m_appender;
    std::wstring m_serverUrl;
    std::wstring m_installFolder;
    std::wstring m_catalogName;
    std::vector<UPDATE_FILE_RECORD> m_updateFiles;
    std::vector<CDownloadItem> m_downloadItems;
    std::vector<MODULE_RECORD> m_modules;
    std::vector<DOWNLOAD_FILE_RECORD> m_downloadList;
    std::vector<std::wstring> m_privateFiles;
    std::wstring m_privateCatalogName;
    std::vector<std::wstring> m_privateGroups;
    std::wstring m_privateGroupCatalogName;
    CDownExceptPaths m_exceptions;
    bool m_newerOnly = false;
    // Of the check in progress: local file times, the catalog work folder,
    // the shell folders of the folder types 1 to 59.
    mutable CLocalFileTimes m_localTimes;
    std::optional<std::wstring> m_workFolder;
    mutable std::map<long, std::wstring> m_specialFolders;
    std::atomic<bool> m_registerComponents{true};
    std::atomic<bool> m_downloadCancel{false};
    std::atomic<bool> m_installCancel{false};
    std::atomic<bool> m_installAfter{false};
    std::atomic<bool> m_installActive{false};

    bcl::CCritSec m_lock;  // guards the client listener, the last error and the retired threads
    IUpdateDownloadListener* m_downloadListener = nullptr;
    std::wstring m_lastErrorText;
    DWORD m_lastErrorCode = 0;

    CUpdateInstaller m_installer;

    friend class CUpdateInstaller;
};
