#pragma once
// The file update manager as its clients see it (the update agent, the
// self-patcher). Made by CUpdateManagerFactory, released with SafeDelete.
//
// Threads: every operation is called from the client's threads. Downloads
// report on the manager's message thread (IUpdateDownloadListener) and
// installations with a listener on its installer thread
// (IUpdateInstallListener). Destroying the manager cancels a running download
// or installation and waits for its threads; the listeners hear nothing more.
// It may be destroyed from a final report (complete, error, stopped) but not
// from inside a progress report.
#include <windows.h>

#include <string>
#include <vector>

#include "engine/files/UpdateDownloadListener.h"
#include "engine/files/UpdateInstallListener.h"
#include "engine/files/UpdateRecords.h"

// Last error codes of the file update manager (low half 0x1001).
enum : DWORD {
    UPDATE_ERROR_LOAD_PRIVATE_CATALOG = 0x10001001,  // "failed to load file : %s%s%s"
    UPDATE_ERROR_LOAD_TOTAL_CATALOG = 0x10011001,    // "failed to load file : %s%s"
    UPDATE_ERROR_DOWNLOAD_CATALOG = 0x10021001,      // "failed to download file : %s"
    UPDATE_ERROR_EXTRACT_CATALOG = 0x10031001,       // "failed to extract file : %s(0x%08x)"
    UPDATE_ERROR_LOAD_MODULE_CATALOG = 0x10041001,   // "failed to load file : %s%s%s"
    UPDATE_ERROR_MODULE_NAME_NULL = 0x10051001,      // "ModuleName is Null"
    UPDATE_ERROR_MODULE_NOT_FOUND = 0x10061001,      // "The Module Name is not Exist"
    UPDATE_ERROR_DOWNLOAD_FILE = 0x10071001,         // "failed to download file : %s"
    UPDATE_ERROR_EXTRACT_FILE = 0x10081001,          // "failed to extract file : %s", "failed to Install File(%s)"
};

class IUpdateManager {
public:
    virtual ~IUpdateManager() {}

    virtual std::wstring GetServerUrl() = 0;
    virtual std::wstring GetInstallFolder() = 0;
    // Fetches the catalogs and lists the new files: their number, or -1 with
    // the last error set. A failure of the XML DOM itself leaves as CComException.
    virtual int CheckUpdate() = 0;
    // The manager's list (valid until the next check); checks first when empty.
    virtual const std::vector<UPDATE_FILE_RECORD>& GetUpdateFileList() = 0;
    // Downloads the listed archives on the download thread; false when there is
    // nothing to download or a download is still running. With installAfter the
    // installation runs before OnFileDownloadComplete.
    virtual bool StartDownload(IUpdateDownloadListener* listener, bool installAfter) = 0;
    // Any thread: the running download stops within about a tenth of a second,
    // also in the middle of a file whose server has gone silent, and the
    // listener gets OnFileDownloadStopped.
    virtual void CancelDownload() = 0;
    // Installs the downloaded archives: on the installer thread with a listener,
    // on this thread without one. 0, or -1 when an installation is running or
    // (without a listener) a file failed to install.
    virtual int StartInstall(IUpdateInstallListener* listener) = 0;
    virtual void CancelInstall() = 0;
    virtual bool AddModule(const wchar_t* name) = 0;
    virtual bool RemoveModule(const wchar_t* name) = 0;
    virtual void ClearModules() = 0;
    virtual int GetModuleCount() = 0;
    virtual const std::vector<MODULE_RECORD>& GetModuleList() = 0;
    // Rebuilds the list from the download items and returns it.
    virtual const std::vector<DOWNLOAD_FILE_RECORD>& GetDownloadList() = 0;
    // Fetches one URL into folder on this thread, unpacking it when asked.
    virtual bool DownloadFile(const wchar_t* url, const wchar_t* folder, bool unpack) = 0;
    // Calls DllRegisterServer of a ".dll" or ".ocx"; always true.
    virtual bool RegisterComponent(const std::wstring& filePath) = 0;
    // Deletes the archives of the download list that are still on disk.
    virtual void DeleteDownloadedFiles() = 0;
    virtual std::wstring GetLastErrorText() = 0;
    virtual void SetNewerOnly(bool newerOnly) = 0;
    virtual void SetPrivateCatalogName(const std::wstring& name) = 0;
    virtual bool AddPrivateFile(const std::wstring& name) = 0;
    virtual bool RemovePrivateFile(const std::wstring& name) = 0;
    virtual void ClearPrivateFiles() = 0;
    virtual int GetPrivateFileCount() = 0;
    virtual void SetPrivateGroupCatalogName(const std::wstring& name) = 0;
    virtual bool AddPrivateFileGroup(const std::wstring& name) = 0;
    virtual void RemovePrivateFileGroup(const std::wstring& name) = 0;
    virtual void ClearPrivateFileGroups() = 0;
    virtual int GetPrivateFileGroupCount() = 0;
    virtual void AddExceptGroup(const std::wstring& name) = 0;
    virtual void RemoveExceptGroup(const std::wstring& name) = 0;
    virtual void ClearExceptGroups() = 0;
    virtual DWORD GetLastErrorCode() = 0;
    virtual void SetRegisterComponents(bool registerComponents) = 0;
};
