#pragma once
// Helpers for the file update manager tests: catalogs, the engine's daily log
// and listeners that record what the manager reports.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/ScopedHandle.h"
#include "engine/UpdateDownloadListener.h"
#include "engine/UpdateInstallListener.h"

namespace enginetest {

struct CatalogRow {
    std::wstring name;
    std::wstring folderType;
    std::wstring path;
    std::wstring date = L"2008-03-14 09:05";
    std::wstring size = L"10";
};

// A catalog document listing the rows.
std::string CatalogXml(const std::vector<CatalogRow>& rows);

// A fresh update-server address below the test server, unique per call
// ("http://127.0.0.1:port/<prefix>N"), and its folder below the served root.
struct ServerSite {
    std::wstring url;     // the update-server address
    std::wstring folder;  // relative folder on the server ("<prefix>N")
    std::wstring name;    // the last segment, i.e. the catalog name
};
ServerSite NewSite(const std::wstring& prefix);
// Publishes a catalog as <site>/<name>.xml (served zipped as <name>.xml.zip).
void PublishCatalog(const ServerSite& site, const std::wstring& name, const std::vector<CatalogRow>& rows);
// Publishes a product file whose archive carries the given local time stamp.
void PublishProductFile(const ServerSite& site, const std::wstring& relativePath, const std::string& bytes,
                        const FILETIME& stamp);

// Length of the engine's daily log now, and what was written after a mark.
size_t LogMark();
std::string LogSince(size_t mark);

// Records every download report; Wait returns once a final report came.
class CDownloadRecorder : public IUpdateDownloadListener {
public:
    CDownloadRecorder();
    void OnFileDownloadProgress(const std::wstring& filePath, DWORD done, DWORD total, int number, int count,
                                const std::wstring& doneText, const std::wstring& totalText) override;
    void OnFileDownloadComplete() override;
    void OnFileDownloadError(const std::wstring& text) override;
    void OnFileDownloadStopped() override;
    bool Wait(DWORD ms = 30000);
    // Returns once the first progress report came.
    bool WaitForProgress(DWORD ms = 30000);

    struct Progress {
        std::wstring path;
        DWORD done, total;
        int number, count;
    };
    std::vector<Progress> ProgressReports();
    std::vector<std::string> Endings();
    std::wstring ErrorText();
    DWORD CallbackThread() const { return m_thread; }
    // Called from the progress report with the number of reports so far.
    void (*onProgress)(CDownloadRecorder&, size_t) = nullptr;
    // Called before the completion is recorded.
    void (*onComplete)(CDownloadRecorder&) = nullptr;
    void* context = nullptr;

private:
    void End(const char* what);
    std::mutex m_mutex;
    std::vector<Progress> m_progress;
    std::vector<std::string> m_endings;
    std::wstring m_error;
    CScopedKernelHandle m_done;
    CScopedKernelHandle m_progressed;
    DWORD m_thread = 0;
};

// Records every install report; Wait returns once a final report came.
class CInstallRecorder : public IUpdateInstallListener {
public:
    CInstallRecorder();
    void OnFileInstallProgress(const std::wstring& archivePath, int number, int count) override;
    void OnFileInstallComplete() override;
    void OnFileInstallError(const std::wstring& text) override;
    void OnFileInstallStopped() override;
    bool Wait(DWORD ms = 30000);

    struct Progress {
        std::wstring archive;
        int number, count;
    };
    std::vector<Progress> ProgressReports();
    std::vector<std::string> Endings();
    std::wstring ErrorText();
    DWORD CallbackThread() const { return m_thread; }
    void (*onProgress)(CInstallRecorder&, int number) = nullptr;
    void* context = nullptr;

private:
    void End(const char* what);
    std::mutex m_mutex;
    std::vector<Progress> m_progress;
    std::vector<std::string> m_endings;
    std::wstring m_error;
    CScopedKernelHandle m_done;
    DWORD m_thread = 0;
};

}  // namespace enginetest
