/*
 * Drives a script update for one solution code: it finds the scripts a database lacks, fetches
 * them as zip archives and runs them. CheckUpdate reads the script history from the database,
 * fetches Script.xml and Script.ini into a catalog folder, and lets the selector fill
 * m_scriptFiles, the list that StartDownload, BuildDownloadList and ExecuteScripts then read.
 * Downloads run either at once or on download threads whose reports come back as posted events for
 * HandleDownloadEvent, and each archive is unpacked once its file is done. ExecuteScripts passes
 * the unpacked files to the script runner, and a file is recorded in the history when its last
 * batch has run. Listener pointers are shared with those threads under m_lock.
 */
#include "engine/scripts/UpdateScriptManager.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <new>

#include "base/core/IniFile.h"
#include "base/core/PathFunctions.h"
#include "base/core/SafeDelete.h"
#include "base/core/ScopedLock.h"
#include "base/core/StringConvert.h"
#include "engine/transfer/DownloadEvent.h"
#include "engine/transfer/HttpDownloader.h"
#include "engine/scripts/ScriptCatalog.h"
#include "engine/transfer/ServerUrl.h"
#include "engine/files/SpecialFolder.h"
#include "engine/files/UpdateInstaller.h"
#include "engine/files/UpdateRecords.h"
#include "engine/transfer/UrlDownloader.h"
#include "engine/transfer/ZipException.h"

using bcl::CScopedLock;
using bcl::common::exception::CException;
using bcl::database::access::ado::CADORecordset;

namespace {

// folder + "\" + name, without doubling a separator the folder already ends with.
std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    // Worked case: "C:\Temp\" and "a" give "C:\Temp\a" with no doubled separator; an empty folder
    // gives the bare name.
    if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/') return folder + name;
    return folder + L"\\" + name;
}

}  // namespace

IUpdateScriptManager* CreateUpdateScriptManager(const wchar_t* baseUrl, const wchar_t* solutionCode,
                                                const wchar_t* connectionString, const wchar_t* user,
                                                const wchar_t* password) {
    // baseUrl, solutionCode and connectionString are required; a null user or password is passed
    // on as empty text.
    if (!baseUrl || !solutionCode || !connectionString) return nullptr;
    CUpdateScriptManager* manager = nullptr;
    // Any exception from construction yields null, and a manager that cannot connect is deleted,
    // so callers get either null or a connected manager.
    try {
        manager = new CUpdateScriptManager(baseUrl, solutionCode);
    } catch (...) {
        return nullptr;
    }
    if (!manager->Connect(connectionString, user ? user : L"", password ? password : L"")) {
        SafeDelete(&manager);
        return nullptr;
    }
    return manager;
}

CUpdateScriptManager::CUpdateScriptManager(const std::wstring& baseUrl, const std::wstring& solutionCode)
    : CDownloadHost(this),
      m_log(L"CUpdateScriptManager"),
      m_baseUrl(baseUrl),
      m_solutionCode(ToUpper(solutionCode)),
      m_selector(solutionCode, m_log) {
    // Backslashes become slashes so that the base reads as a URL path.
    std::replace(m_baseUrl.begin(), m_baseUrl.end(), L'\\', L'/');
    // Without a program path the log stays without a file.
    m_appender = bcl::CFileAppender::OpenProgramDailyLog(300);
    if (m_appender) m_log.AddAppender(m_appender.get());
}

CUpdateScriptManager::~CUpdateScriptManager() {
    {
        // Listeners are cleared under the lock first, so that download or run threads still
        // finishing see null and report nothing. The cancel flag and Stop then end both kinds of
        // work, and the waits below let them finish before anything they use is freed.
        CScopedLock lock(m_lock);
        m_downloadListener = nullptr;
        m_installListener = nullptr;
    }
    m_cancel = true;
    if (m_runner) m_runner->Stop();
    WaitForDownloadThreads();
    SafeDelete(&m_runner);  // waits for a script run in progress
    // The history was built on *m_recordset, and the recordset on m_database's connection, so they
    // are released in that order.
    m_history.reset();
    m_recordset.reset();
    m_database.Close();
    m_scriptFiles.clear();
    m_downloadItems.clear();
    m_topDates.clear();
    // The catalog folder follows m_catalogInProgramFolder as the last check left it, so the files
    // are removed from the place they were fetched to.
    const std::wstring folder = CatalogFolder();
    if (!folder.empty()) {
        ::DeleteFileW(Join(folder, L"Script.xml").c_str());
        ::DeleteFileW(Join(folder, L"Script.ini").c_str());
        ::RemoveDirectoryW(folder.c_str());  // only when nothing else is left in it
    }
}

bool CUpdateScriptManager::Connect(const std::wstring& connectionString, const std::wstring& user,
                                   const std::wstring& password) {
    // The runner gets its own connection, and the manager opens a second one with the same
    // credentials for the history table.
    m_runner = CreateScriptRunner(connectionString, user, password);
    if (!m_runner || !m_database.Open(connectionString, user, password)) {
        m_errorMessage = L"Failed to connect to database";
        return false;
    }
    m_recordset.reset(new CADORecordset(m_database.GetConnection()));
    m_history.reset(new CScriptHistory(*m_recordset, m_log, m_solutionCode, m_modules));
    return true;
}

void CUpdateScriptManager::SetError(DWORD code, const std::wstring& message) {
    m_errorCode = code;
    m_errorMessage = message;
}

IScriptDownloadListener* CUpdateScriptManager::DownloadListener() {
    // The listener pointers are read from other threads and cleared by the destructor, which is
    // why every read and write takes the lock.
    CScopedLock lock(m_lock);
    return m_downloadListener;
}

IScriptInstallListener* CUpdateScriptManager::InstallListener() {
    CScopedLock lock(m_lock);
    return m_installListener;
}

// ---- script files and modules ----

bool CUpdateScriptManager::AddScriptFile(const std::wstring& fileName) {
    // File names are compared as exact text, unlike module codes, which are upper-cased first.
    if (std::find(m_scriptFiles.begin(), m_scriptFiles.end(), fileName) != m_scriptFiles.end()) {
        SetError(SCRIPT_ERROR_FILE_EXISTS, L"The script file exist already");
        return false;
    }
    m_scriptFiles.push_back(fileName);
    return true;
}

bool CUpdateScriptManager::RemoveScriptFile(const std::wstring& fileName) {
    auto it = std::find(m_scriptFiles.begin(), m_scriptFiles.end(), fileName);
    if (it == m_scriptFiles.end()) {
        SetError(SCRIPT_ERROR_FILE_MISSING, L"The script file not exist");
        return false;
    }
    m_scriptFiles.erase(it);
    return true;
}

bool CUpdateScriptManager::AddModule(const std::wstring& module) {
    // Codes are upper-cased so that "xat" and "XAT" count as one module. Each change is mirrored
    // in the selector, which gives the module its order value.
    const std::wstring code = ToUpper(module);
    if (std::find(m_modules.begin(), m_modules.end(), code) != m_modules.end()) {
        SetError(SCRIPT_ERROR_MODULE_EXISTS, L"The Module Name exist already");
        return false;
    }
    m_modules.push_back(code);
    m_selector.AddModule(code);
    m_log.Write(bcl::LOG_INFO, L"AddModule  = " + code);
    return true;
}

bool CUpdateScriptManager::RemoveModule(const std::wstring& module) {
    const std::wstring code = ToUpper(module);
    auto it = std::find(m_modules.begin(), m_modules.end(), code);
    if (it == m_modules.end()) {
        SetError(SCRIPT_ERROR_MODULE_MISSING, L"The Module Name not exist");
        return false;
    }
    m_modules.erase(it);
    m_selector.RemoveModule(code);
    return true;
}

void CUpdateScriptManager::ClearModules() {
    m_modules.clear();
    // Clearing the selector also restarts its order values at 6.
    m_selector.ClearModules();
}

const std::vector<MODULE_NAME_RECORD>& CUpdateScriptManager::GetModuleList() {
    // The list is rebuilt from m_modules on every call; the returned reference stays valid until
    // the next call.
    m_moduleList.clear();
    for (const std::wstring& code : m_modules) {
        MODULE_NAME_RECORD record;
        CopyRecordText(record.name, code);
        m_moduleList.push_back(record);
    }
    return m_moduleList;
}

// ---- folders and addresses ----

std::wstring CUpdateScriptManager::GetScriptFolder() {
    // The result has no trailing backslash, so callers add "\\" before a name.
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring folder = temp;
    AppendBackslash(folder);
    return folder + L"Script";
}

std::wstring CUpdateScriptManager::GetScriptUrl(const std::wstring& fileName) const {
    return ServerArchiveUrl(m_baseUrl, L"60", L"Script", fileName);
}

std::wstring CUpdateScriptManager::CatalogFolderName() const {
    std::wstring name = L"Script_";
    // Only letters and digits of the code are kept, so the folder name holds no separators; for
    // example, code "A-1" gives "Script_A1".
    for (wchar_t c : m_solutionCode) {
        if (iswalnum(c)) name += c;
    }
    return name;
}

std::wstring CUpdateScriptManager::CatalogFolder() const {
    std::wstring base;
    // The flag chooses between the work folder and the program folder. A GetModuleFolder that
    // throws an int gives an empty result, which callers treat as no folder, and a folder that is
    // found ends with a backslash.
    if (!m_catalogInProgramFolder) {
        base = GetCatalogWorkFolder();
    } else {
        try {
            base = GetModuleFolder();
        } catch (int) {
            return L"";
        }
    }
    if (base.empty()) return base;
    AppendBackslash(base);
    return base + CatalogFolderName() + L"\\";
}

bool CUpdateScriptManager::IsOwnFile(const std::wstring& fileName) const {
    std::wstring name = ToUpper(fileName);
    // The ".ZIP" ending is dropped so that an archive name ends like the script it holds; the file
    // then counts as this manager's own only if the selector parses it as a script name of this
    // solution code.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, L".ZIP") == 0) name.resize(name.size() - 4);
    std::wstring module, kind, date;
    return m_selector.ParseScriptName(name, module, kind, date);
}

void CUpdateScriptManager::ClearTempFolder() {
    const std::wstring folder = GetScriptFolder();
    WIN32_FIND_DATAW data;
    CScopedFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!find) return;
    do {
        // Folders are skipped, so only files are ever deleted.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // The managers of the other solution codes share the folder: their files stay.
        if (IsOwnFile(data.cFileName)) ::DeleteFileW((folder + L"\\" + data.cFileName).c_str());
    } while (::FindNextFileW(find.Get(), &data));
}

// ---- the check ----

long CUpdateScriptManager::EndCheck(long result) {
    // Every exit of CheckUpdate passes through here, so the log has one end entry for each start
    // entry.
    m_log.Write(bcl::LOG_INFO, L"End CheckUpdate");
    return result;
}

long CUpdateScriptManager::CheckUpdate() {
    m_log.Write(bcl::LOG_INFO, L"Start CheckUpdate");
    // The result is the number of new scripts, or -1 on failure.
    if (m_downloadActive) {
        // The download thread walks the lists that a check rebuilds.
        SetError(SCRIPT_ERROR_DOWNLOAD, L"CheckUpdate refused: a download is running");
        m_log.Write(bcl::LOG_ERROR, L"CheckUpdate refused: a download is running");
        return EndCheck(-1);
    }
    // Each check starts from empty lists, so a script found by an earlier check is not carried
    // over.
    m_scriptFiles.clear();
    m_downloadItems.clear();
    m_downloadList.clear();
    std::vector<std::wstring> history;
    m_cancel = false;

    // The history table is checked before the diary list is read, and its error code and message
    // become the manager's.
    if (!m_history->CheckTable() || !m_history->GetKTRDiaryList(history)) {
        SetError(m_history->GetErrorCode(), m_history->GetErrorMessage());
        return EndCheck(-1);
    }

    m_catalogInProgramFolder = false;
    std::wstring folder = CatalogFolder();
    // The work folder is tried first; if it cannot be had or the fetch fails there, the program
    // folder is tried, and the flag stays set for the destructor's cleanup.
    if (folder.empty() || !DownloadServerFile(L"Script.xml", folder)) {
        m_catalogInProgramFolder = true;
        folder = CatalogFolder();
        if (folder.empty() || !DownloadServerFile(L"Script.xml", folder)) return EndCheck(-1);
    }

    CScriptCatalog catalog;
    if (!catalog.Load(Join(folder, L"Script.xml"))) {
        // GetLastError is read at once, before any later call can change it, and is logged as
        // hexadecimal.
        const DWORD lastError = ::GetLastError();
        SetError(SCRIPT_ERROR_LOAD_CATALOG, L"Failed to load Script.xml file");
        wchar_t text[96];
        swprintf(text, 96, L"Failed to load Script.xml file(errcode = 0x%8x)", static_cast<unsigned>(lastError));
        m_log.Write(bcl::LOG_ERROR, text);
        return EndCheck(-1);
    }

    if (!DownloadServerFile(L"Script.ini", folder)) return EndCheck(-1);
    CIniFile ini(Join(folder, L"Script.ini").c_str());
    std::vector<std::wstring> dates;
    // The keys of section DATE become the date groups in the order the file lists them; the groups
    // are cleared first so that repeated checks do not stack values.
    ini.GetKeyNames(L"DATE", &dates);
    m_selector.ClearDateGroups();
    for (const std::wstring& date : dates) m_selector.AddDateGroup(date);

    // In diary-only mode the top dates are not refreshed, and SelectNewScripts does not read them
    // then.
    if (!m_diaryOnly && !m_history->GetTopDateModules(m_topDates)) {
        SetError(m_history->GetErrorCode(), m_history->GetErrorMessage());
        return EndCheck(-1);
    }

    m_selector.BuildUpdateList(history, catalog, m_topDates, m_diaryOnly, m_scriptFiles);

    m_log.Write(bcl::LOG_INFO, L"New Update File List Count : " + std::to_wstring(m_scriptFiles.size()));
    // Building the list also refreshes m_downloadList, and each record's archive name is logged.
    for (const SCRIPT_DOWNLOAD_RECORD& record : BuildDownloadList())
        m_log.Write(bcl::LOG_INFO, std::wstring(record.fileName) + L")");
    return EndCheck(static_cast<long>(m_scriptFiles.size()));
}

const std::vector<SCRIPT_DOWNLOAD_RECORD>& CUpdateScriptManager::BuildDownloadList() {
    m_downloadList.clear();
    const std::wstring folder = GetScriptFolder();
    for (const std::wstring& name : m_scriptFiles) {
        SCRIPT_DOWNLOAD_RECORD record;
        // Each name gets ".zip" and is fetched into the temp Script folder from GetScriptUrl.
        CopyRecordText(record.fileName, name + L".zip");
        CopyRecordText(record.folder, folder);
        CopyRecordText(record.url, GetScriptUrl(name));
        m_downloadList.push_back(record);
    }
    return m_downloadList;
}

// ---- single files ----

bool CUpdateScriptManager::DownloadServerFile(const std::wstring& name, const std::wstring& folder) {
    ::DeleteFileW(Join(folder, name).c_str());
    ::DeleteFileW(Join(folder, name + L".zip").c_str());
    // The archive is fetched from the server folder URL under the name plus ".zip", then unpacked
    // in the same folder.
    return DownloadFile(CDownloadItem(ServerFolderUrl(m_baseUrl) + name + L".zip", folder, name + L".zip", name + L".zip"));
}

bool CUpdateScriptManager::DownloadFile(const CDownloadItem& item) {
    try {
        CUrlDownloader::Download(item, nullptr);
    } catch (const CException& e) {
        // A library exception adds its message cut to 259 characters; any other exception adds the
        // thread's last error code as eight hex digits.
        SetError(SCRIPT_ERROR_DOWNLOAD, L"failed to download file : " + item.url + e.GetMessage().substr(0, 259));
        return false;
    } catch (...) {
        wchar_t code[16];
        swprintf(code, 16, L"(0x%08x)", static_cast<unsigned>(::GetLastError()));
        SetError(SCRIPT_ERROR_DOWNLOAD, L"failed to download file : " + item.url + code);
        return false;
    }
    // The URL's cache entry is removed only after a successful fetch, and then the archive at
    // folder\fileName is unpacked.
    CHttpDownloader::RemoveCacheEntry(item.url);
    std::wstring failure;
    if (!ExtractArchive(Join(item.folder, item.fileName), failure)) {
        SetError(SCRIPT_ERROR_EXTRACT, failure);
        return false;
    }
    return true;
}

bool CUpdateScriptManager::ExtractArchive(const std::wstring& archive, std::wstring& failure) {
    // An archive that cannot be unpacked is a failed fetch: its script is not there.
    try {
        if (CUpdateInstaller::ExtractZip(archive)) return true;
        failure = L"failed to extract file : " + archive;
    } catch (const CZipException&) {
        failure = L"failed to extract file : " + archive;
    } catch (...) {
        failure = L"failed extract file : " + archive;
    }
    return false;
}

bool CUpdateScriptManager::DownloadScriptFile(const std::wstring& url, const std::wstring& folder,
                                              const std::wstring&) {
    // The archive name is the last part of the URL and serves as both names of the item.
    const std::wstring name = GetFileNameFromPath(url);
    return DownloadFile(CDownloadItem(url, folder, name, name));
}

bool CUpdateScriptManager::ExecuteScriptFile(const std::wstring& scriptPath, bool deleteAfter) {
    if (!m_runner) return false;
    m_runner->ClearScriptFiles();
    m_runner->AddScriptFile(scriptPath);
    // Without a listener, Start runs the file on this thread and returns 1 only when it ran
    // through. Only then is the file recorded in the history, and when asked, the file is deleted
    // whether or not it ran or was recorded.
    if (m_runner->Start(nullptr) != 1) {
        if (deleteAfter) ::DeleteFileW(scriptPath.c_str());
        SetError(SCRIPT_ERROR_EXECUTE_FILE, m_runner->GetErrorMessage());
        return false;
    }
    const bool recorded = m_history->ScriptUpdated(scriptPath);
    if (!recorded) SetError(m_history->GetErrorCode(), m_history->GetErrorMessage());
    if (deleteAfter) ::DeleteFileW(scriptPath.c_str());
    return recorded;
}

// ---- downloads ----

bool CUpdateScriptManager::StartDownload(IScriptDownloadListener* listener) {
    // A second download is refused while one is active; the fetch failure state is reset so that a
    // failure left from an earlier download does not end this one.
    if (m_downloadActive) return false;
    {
        CScopedLock lock(m_lock);
        m_downloadListener = listener;
    }
    m_cancel = false;
    m_fetchFailed = false;
    m_fetchFailure.clear();
    m_pendingArchive.clear();
    m_downloadItems.clear();
    // With no scripts the call returns true without starting threads, so no download event
    // follows.
    if (m_scriptFiles.empty()) return true;

    const std::wstring folder = GetScriptFolder();
    for (const std::wstring& name : m_scriptFiles) {
        CDownloadItem item(GetScriptUrl(name), folder, name + L".zip", name + L".zip");
        // Without a listener, each archive is fetched and unpacked here in turn, and the first
        // failure ends the call; with one, the items are collected for the download threads.
        if (listener) {
            m_downloadItems.push_back(item);
        } else if (!DownloadFile(item)) {
            return false;
        }
    }
    if (!listener) return true;
    return StartDownloadThreads();
}

void CUpdateScriptManager::OnProgress(const std::wstring& filePath, DWORD done, DWORD total, int number, int count,
                                      const std::wstring& doneText, const std::wstring& totalText) {
    // A new file means the previous archive is whole: unpack it now.
    if (m_pendingArchive.empty()) {
        // Worked case: reports for A, A, then B unpack A at the first report of B, and the last
        // archive waits for OnComplete. After a failure, no further archive is unpacked.
        m_pendingArchive = filePath;
    } else if (m_pendingArchive != filePath) {
        std::wstring failure;
        if (!m_fetchFailed && !ExtractArchive(m_pendingArchive, failure)) {
            m_fetchFailure = failure;
            m_fetchFailed = true;  // stops the download at its next report
        }
        m_pendingArchive = filePath;
    }
    // The report is posted as an event instead of being passed to the listener from this thread.
    CDownloadEvent::Post(*this, CDownloadEvent::MakeProgress(filePath, done, total, number, count, doneText, totalText));
}

void CUpdateScriptManager::OnComplete() {
    // Cache entries of every item are removed, then the last archive, which no later file report
    // could release, is unpacked.
    for (const CDownloadItem& item : m_downloadItems) CHttpDownloader::RemoveCacheEntry(item.url);
    if (!m_pendingArchive.empty()) {
        std::wstring failure;
        if (!m_fetchFailed && !ExtractArchive(m_pendingArchive, failure)) {
            m_fetchFailure = failure;
            m_fetchFailed = true;
        }
        m_pendingArchive.clear();
    }
    // An unpack failure turns a complete download into an error event.
    PostFinalEvent(m_fetchFailed ? CDownloadEvent::MakeError(m_fetchFailure) : new CDownloadEvent(CDownloadEvent::kComplete));
}

void CUpdateScriptManager::OnError(const std::wstring& text) {
    // A recorded unpack failure is reported in place of the downloader's own error text, and
    // OnStop below reports a stop after such a failure as that error.
    PostFinalEvent(CDownloadEvent::MakeError(m_fetchFailed ? m_fetchFailure : text));
}

void CUpdateScriptManager::OnStop() {
    PostFinalEvent(m_fetchFailed ? CDownloadEvent::MakeError(m_fetchFailure) : new CDownloadEvent(CDownloadEvent::kStopped));
}

bool CUpdateScriptManager::HandleDownloadEvent(CDownloadEvent* event) {
    // The result is true while more events are expected and false after a final one; a null event
    // is ignored.
    if (!event) return true;
    std::unique_ptr<CDownloadEvent> owned(event);
    const int type = event->type;
    IScriptDownloadListener* listener = DownloadListener();
    try {
        switch (type) {
            case CDownloadEvent::kProgress:
                if (listener) {
                    listener->OnScriptDownloadProgress(event->filePath, event->done, event->total, event->number,
                                                       event->count, event->doneText, event->totalText);
                }
                return true;
            case CDownloadEvent::kError: {
                // The text is copied before the event is freed. The event is freed and
                // m_downloadActive cleared before the listener runs, so nothing of the event or
                // the manager is used after the listener's call.
                const std::wstring text = event->errorText;
                owned.reset();
                m_downloadActive = false;
                if (listener) listener->OnScriptDownloadError(text);
                return false;
            }
            case CDownloadEvent::kStopped:
                owned.reset();
                m_downloadActive = false;
                if (listener) listener->OnScriptDownloadStopped();
                return false;
            case CDownloadEvent::kComplete:
                owned.reset();
                m_downloadActive = false;
                if (listener) listener->OnScriptDownloadComplete();
                return false;
            default:
                return true;
        }
    } catch (...) {
        // Nothing escapes the thread; a final event ends it all the same.
        return type == CDownloadEvent::kProgress;
    }
}

// ---- script runs ----

bool CUpdateScriptManager::ExecuteScripts(IScriptInstallListener* listener, bool clearAfterRun) {
    if (!m_runner) return false;
    // The runner's list is replaced by full paths in the temp Script folder, in the order the
    // check chose.
    m_runner->ClearScriptFiles();
    {
        CScopedLock lock(m_lock);
        m_installListener = listener;
    }
    // The flag is kept for OnRunComplete, which clears the temp folder when it is set.
    m_clearAfterRun = clearAfterRun;
    // An empty list returns true without starting the runner, so no install report follows.
    if (m_scriptFiles.empty()) return true;
    const std::wstring folder = GetScriptFolder();
    for (const std::wstring& name : m_scriptFiles) m_runner->AddScriptFile(folder + L"\\" + name);
    try {
        // With a listener, Start runs the files on the runner thread and returns 1 once it has
        // started; an exception from it becomes false.
        return m_runner->Start(&m_runnerListener) == 1;
    } catch (...) {
        return false;
    }
}

void CUpdateScriptManager::StopScripts() {
    // The runner stops only after the file it is running, then reports a stop.
    if (m_runner) m_runner->Stop();
}

bool CUpdateScriptManager::OnRunProgress(const std::wstring& scriptPath, long fileCount, long fileNumber,
                                         long percent) {
    IScriptInstallListener* listener = InstallListener();
    // The runner reports 100 after the last batch of a file, so that is when the file is recorded,
    // and a file without batches never reaches it. A recording failure is reported with the script
    // code and gives false; otherwise the listener's return is passed on, or false when there is
    // no listener.
    if (percent == 100 && !m_history->ScriptUpdated(scriptPath)) {
        SetError(m_history->GetErrorCode(), m_history->GetErrorMessage());
        if (listener)
            listener->OnScriptInstallError(CScriptHistory::ScriptCode(scriptPath), m_history->GetErrorMessage());
        return false;
    }
    return listener ? listener->OnScriptInstallProgress(scriptPath, fileCount, fileNumber, percent) : false;
}

void CUpdateScriptManager::OnRunComplete() {
    // The folder is cleared before the report: the client may delete the manager from it.
    if (m_clearAfterRun) ClearTempFolder();
    if (IScriptInstallListener* listener = InstallListener()) listener->OnScriptInstallComplete();
}

void CUpdateScriptManager::OnRunError(const std::wstring& scriptPath, const std::wstring& text) {
    // Error and stop reports go to the listener read under the lock; when it has been cleared,
    // nothing is reported.
    if (IScriptInstallListener* listener = InstallListener()) listener->OnScriptInstallError(scriptPath, text);
}

void CUpdateScriptManager::OnRunStopped() {
    if (IScriptInstallListener* listener = InstallListener()) listener->OnScriptInstallStopped();
}
