/*
 * Builds update sites on the test server and records what the update manager calls back. NewSite
 * makes a fresh folder name on each call, PublishCatalog writes a catalog XML into that folder,
 * and PublishProductFile adds a product file with a chosen time stamp. LogMark and LogSince cut
 * the part of the daily log written after a mark. The recorders store each report under a mutex
 * and set a manual-reset event, so the test thread can wait for the manager's worker threads.
 */
#include "ManagerTestSupport.h"

#include <ctime>

#include "EngineTestSupport.h"
#include "TestSupport.h"
#include "base/core/FileAppender.h"
#include "base/xml/DOMDocument40Class.h"
#include "base/core/PathFunctions.h"

namespace enginetest {

namespace {
// Counts the sites made in this process; together with the process id it keeps site folders apart.
int g_sites = 0;

// Text becomes UTF-8 first and is then escaped byte by byte. Multi-byte UTF-8 bytes are all 0x80
// or above, so they never match the five ASCII characters and pass through unchanged.
std::string Escape(const std::wstring& text) {
    std::string out;
    for (char c : testsupport::ToUtf8(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}
}  // namespace

std::string CatalogXml(const std::vector<CatalogRow>& rows) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<catalog>\r\n";
    for (const CatalogRow& r : rows) {
        xml += "  <fileinfo name=\"" + Escape(r.name) + "\">\r\n";
        xml += "    <folderType>" + Escape(r.folderType) + "</folderType>\r\n";
        // Every row gets the same fixed version.
        xml += "    <version>1.0.0.1</version>\r\n";
        xml += "    <path>" + Escape(r.path) + "</path>\r\n";
        xml += "    <date>" + Escape(r.date) + "</date>\r\n";
        xml += "    <size>" + Escape(r.size) + "</size>\r\n";
        xml += "  </fileinfo>\r\n";
    }
    return xml + "</catalog>\r\n";
}

ServerSite NewSite(const std::wstring& prefix) {
    ServerSite site;
    // With prefix "except", the third site in process 4242 is named "except3p4242". The folder
    // takes the same name, and the URL adds "/except3p4242" to the server base.
    site.name = prefix + std::to_wstring(++g_sites) + L"p" + std::to_wstring(::GetCurrentProcessId());
    site.folder = site.name;
    site.url = testsupport::ServerBaseUrl() + L"/" + site.folder;
    return site;
}

void PublishCatalog(const ServerSite& site, const std::wstring& name, const std::vector<CatalogRow>& rows) {
    // The catalog file takes the given name, so one site can hold several catalogs.
    Publish(site.folder + L"/" + name + L".xml", CatalogXml(rows));
}

void PublishProductFile(const ServerSite& site, const std::wstring& relativePath, const std::string& bytes,
                        const FILETIME& stamp) {
    const std::wstring rel = site.folder + L"/" + relativePath;
    Publish(rel, bytes);
    // The stamp is set after writing, since the write itself changes the last-write time. A failed
    // stamp is ignored.
    SetLastWriteTime(ServedPath(rel), stamp);
}

std::vector<std::wstring> ListedNames(IUpdateManager& manager) {
    std::vector<std::wstring> names;
    for (const UPDATE_FILE_RECORD& r : manager.GetUpdateFileList()) names.push_back(r.name);
    return names;
}

namespace {
std::wstring LogPath() { return bcl::CFileAppender::DailyLogPath(GetModuleFolder()); }
}  // namespace

size_t LogMark() { return testsupport::ReadFileBytes(LogPath()).size(); }

std::string LogSince(size_t mark) {
    std::string all = testsupport::ReadFileBytes(LogPath());
    // The mark is a byte offset. If the log has not grown past it, for example after the day's
    // file changed, the result is empty.
    return mark < all.size() ? all.substr(mark) : std::string();
}

// ---- recorders ----

CReportRecorder::CReportRecorder() : m_done(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// Tries to create an XML DOM on the calling thread, so tests can check that this thread can use
// one; any exception records false. The event is set only after the lock is released.
void CReportRecorder::End(const char* what) {
    bool xml = false;
    try {
        bcl::xml::ms::CDOMDocument40Class::CreateXMLDOMDocument2();
        xml = true;
    } catch (...) {
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_xml = xml;
        m_thread = ::GetCurrentThreadId();
        m_endings.push_back(what);
    }
    ::SetEvent(m_done.Get());
}
// The error is stored before End sets the event, so a waiter that wakes sees it.
void CReportRecorder::EndWithError(const std::wstring& text) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error = text;
    }
    End("error");
}
bool CReportRecorder::XmlOnFinalThread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_xml;
}
// The event is manual-reset and is never reset here, so after the first ending every Wait succeeds
// at once.
bool CReportRecorder::Wait(DWORD ms) { return ::WaitForSingleObject(m_done.Get(), ms) == WAIT_OBJECT_0; }
std::vector<std::string> CReportRecorder::Endings() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_endings;
}
std::wstring CReportRecorder::ErrorText() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

CDownloadRecorder::CDownloadRecorder() : m_progressed(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
bool CDownloadRecorder::WaitForProgress(DWORD ms) {
    return ::WaitForSingleObject(m_progressed.Get(), ms) == WAIT_OBJECT_0;
}
void CDownloadRecorder::OnFileDownloadProgress(const std::wstring& filePath, DWORD done, DWORD total, int number,
                                               int count, const std::wstring&, const std::wstring&) {
    size_t n;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_thread = ::GetCurrentThreadId();
        m_progress.push_back({filePath, done, total, number, count});
        n = m_progress.size();
    }
    ::SetEvent(m_progressed.Get());
    // The callback runs outside the lock and gets the report count, so it can call ProgressReports
    // without deadlocking on the non-recursive mutex.
    if (onProgress) onProgress(*this, n);
}
void CDownloadRecorder::OnFileDownloadComplete() {
    // onComplete runs before End sets the event, so its effects come before the signal the test
    // waits on.
    if (onComplete) onComplete(*this);
    End("complete");
}
std::vector<CDownloadRecorder::Progress> CDownloadRecorder::ProgressReports() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_progress;
}

void CInstallRecorder::OnFileInstallProgress(const std::wstring& archivePath, int number, int count) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_thread = ::GetCurrentThreadId();
        m_progress.push_back({archivePath, number, count});
    }
    // The callback gets the item's number, not the report count.
    if (onProgress) onProgress(*this, number);
}
std::vector<CInstallRecorder::Progress> CInstallRecorder::ProgressReports() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_progress;
}

}  // namespace enginetest
