#pragma once
// Helpers for the file update manager tests: catalogs, the engine's daily log
// and listeners that record what the manager reports.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/core/ScopedHandle.h"
#include "engine/files/IUpdateManager.h"
#include "engine/files/UpdateDownloadListener.h"
#include "engine/files/UpdateInstallListener.h"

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

// The names in the manager's update file list, in order.
std::vector<std::wstring> ListedNames(IUpdateManager& manager);

// Length of the engine's daily log now, and what was written after a mark.
size_t LogMark();
std::string LogSince(size_t mark);

// What both recorders keep: the final reports, the error text and the thread
// of the last report. Wait returns once a final report came.
class CReportRecorder {
public:
    bool Wait(DWORD ms = 30000);
    std::vector<std::string> Endings();
    std::wstring ErrorText();
    DWORD CallbackThread() const { return m_thread; }
    // Whether the thread of the last final report could make an MSXML
    // document there, as a client's web-service call does.
    bool XmlOnFinalThread();
    void* context = nullptr;

protected:
    CReportRecorder();
    // Records a final report.
    void End(const char* what);
    void EndWithError(const std::wstring& text);

    std::mutex m_mutex;
    DWORD m_thread = 0;

private:
    bool m_xml = false;
    std::vector<std::string> m_endings;
    std::wstring m_error;
    CScopedKernelHandle m_done;
};

// Records every download report.
class CDownloadRecorder : public CReportRecorder, public IUpdateDownloadListener {
public:
    CDownloadRecorder();
    void OnFileDownloadProgress(const std::wstring& filePath, DWORD done, DWORD total, int number, int count,
                                const std::wstring& doneText, const std::wstring& totalText) override;
    void OnFileDownloadComplete() override;
    void OnFileDownloadError(const std::wstring& text) override { EndWithError(text); }
    void OnFileDownloadStopped() override { End("stopped"); }
    // Returns once the first progress report came.
    bool WaitForProgress(DWORD ms = 30000);

    struct Progress {
        std::wstring path;
        DWORD done, total;
        int number, count;
    };
    std::vector<Progress> ProgressReports();
    // Called from the progress report with the number of reports so far.
    void (*onProgress)(CDownloadRecorder&, size_t) = nullptr;
    // Called before the completion is recorded.
    void (*onComplete)(CDownloadRecorder&) = nullptr;

private:
    std::vector<Progress> m_progress;
    CScopedKernelHandle m_progressed;
};

// Records every install report.
class CInstallRecorder : public CReportRecorder, public IUpdateInstallListener {
public:
    void OnFileInstallProgress(const std::wstring& archivePath, int number, int count) override;
    void OnFileInstallComplete() override { End("complete"); }
    void OnFileInstallError(const std::wstring& text) override { EndWithError(text); }
    void OnFileInstallStopped() override { End("stopped"); }

    struct Progress {
        std::wstring archive;
        int number, count;
    };
    std::vector<Progress> ProgressReports();
    void (*onProgress)(CInstallRecorder&, int number) = nullptr;

private:
    std::vector<Progress> m_progress;
};

}  // namespace enginetest
