/*
 * Implements the update manager. CheckUpdate fetches DownExceptPath.ini and the catalogs (module,
 * total, private file and private group catalogs) into the work folder. It reads each catalog's
 * fileinfo entries and passes them to EvaluateCatalogEntry, which appends an UPDATE_FILE_RECORD
 * and a matching download item for each entry whose local file is missing or differs in time.
 * StartDownload hands the items to the download threads; their callbacks post events that
 * HandleDownloadEvent runs on the message thread, where the final event may also run a synchronous
 * installation. m_lock guards the download listener and the last error, and CheckUpdate refuses to
 * rebuild the lists while a download runs.
 */
#include "engine/files/UpdateManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "base/core/ComPtr.h"
#include "base/core/Exception.h"
#include "base/core/PathFunctions.h"
#include "base/core/ScopedLock.h"
#include "base/xml/XMLDOMNamedNodeMap.h"
#include "base/xml/XMLDOMNode.h"
#include "base/xml/XMLDOMNodeList.h"
#include "engine/files/CheckPhaseScope.h"
#include "engine/transfer/DownloadEvent.h"
#include "engine/transfer/DownloadStatusCallback.h"
#include "engine/files/FileContent.h"
#include "engine/transfer/HttpDownloader.h"
#include "engine/transfer/ServerUrl.h"
#include "engine/files/SpecialFolder.h"
#include "engine/transfer/UrlDownloader.h"
#include "engine/transfer/ZipReader.h"

using bcl::CScopedLock;
using bcl::common::exception::CException;
using bcl::xml::ms::CXMLDOMNode;
using bcl::xml::ms::CXMLDOMNodeList;

namespace {

std::wstring Format(const wchar_t* format, ...) {
    wchar_t buffer[4096];
    va_list args;
    va_start(args, format);
    int n = vswprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), format, args);
    va_end(args);
    return n < 0 ? std::wstring(buffer) : std::wstring(buffer, static_cast<size_t>(n));
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not matched again: "App_Code" to "App_Code_" acts once per occurrence.
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    size_t at = 0;
    while ((at = text.find(from, at)) != std::wstring::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

// A single file name that stays in its folder.
bool IsSafeFileName(const std::wstring& name) {
    // Refuses an empty name, "." and "..", control characters, and every separator or wild-card
    // character, so joined to a folder the name stays one file inside it.
    if (name.empty() || name == L"." || name == L"..") return false;
    for (wchar_t c : name) {
        if (c < 32 || wcschr(L"\\/:*?\"<>|", c)) return false;
    }
    return true;
}

// A relative sub-folder (possibly empty) that does not climb out of its base.
bool IsSafeSubFolder(const std::wstring& path) {
    if (path.empty()) return true;
    std::wstring relative;
    // Besides what MakeSafeRelativePath accepts, the bare forms of "." are let through as the base
    // folder itself.
    return CZipReader::MakeSafeRelativePath(path, relative) || path == L"." || path == L"./" || path == L".\\";
}

// An XPath 1.0 string literal that holds every character of text.
std::wstring XPathLiteral(const std::wstring& text) {
    // Picks the quote the text does not contain. With both kinds present it splits at each
    // apostrophe: a'b"c becomes concat('a',"'",'b"c').
    if (text.find(L'\'') == std::wstring::npos) return L"'" + text + L"'";
    if (text.find(L'"') == std::wstring::npos) return L"\"" + text + L"\"";
    std::wstring result = L"concat(";
    size_t start = 0;
    for (;;) {
        size_t quote = text.find(L'\'', start);
        result += L"'" + text.substr(start, quote == std::wstring::npos ? std::wstring::npos : quote - start) + L"'";
        if (quote == std::wstring::npos) break;
        result += L",\"'\",";
        start = quote + 1;
    }
    return result + L")";
}

struct CatalogEntry {
    std::wstring name, folderType, version, path, date, size;
};

// The text of an element node; empty when it cannot be read.
std::wstring NodeText(IXMLDOMNode* node) {
    BSTR text = nullptr;
    std::wstring result;
    // Uses the BSTR's stored length, so embedded null characters are kept.
    if (SUCCEEDED(node->get_text(&text)) && text) result.assign(text, ::SysStringLen(text));
    ::SysFreeString(text);
    return result;
}

// Reads an entry in one walk over its children (the first element of each
// name counts). False for an element without a name attribute (it is skipped).
bool ReadEntry(const CXMLDOMNode& entryNode, CatalogEntry& entry) {
    IXMLDOMNode* node = entryNode.Get();
    if (!node) return false;
    CComPtr<IXMLDOMElement> element;
    // Only element nodes carry attributes; any other node gives false and is skipped.
    if (FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(element.Receive()))) || !element) {
        return false;
    }
    VARIANT name;
    ::VariantInit(&name);
    BSTR attribute = ::SysAllocString(L"name");
    const HRESULT hr = element->getAttribute(attribute, &name);
    ::SysFreeString(attribute);
    // getAttribute returns S_FALSE when the attribute is absent; that case and any non-string
    // value skip the entry.
    if (hr != S_OK || name.vt != VT_BSTR) {
        ::VariantClear(&name);
        return false;
    }
    entry.name.assign(name.bstrVal, ::SysStringLen(name.bstrVal));
    ::VariantClear(&name);

    // Each field is filled at most once: a later element of the same name is ignored, and a
    // missing one leaves its text empty.
    struct Field {
        const wchar_t* name;
        std::wstring* text;
        bool seen;
    } fields[] = {{L"folderType", &entry.folderType, false}, {L"version", &entry.version, false},
                  {L"path", &entry.path, false},             {L"date", &entry.date, false},
                  {L"size", &entry.size, false}};
    CComPtr<IXMLDOMNode> child;
    node->get_firstChild(child.Receive());
    while (child) {
        DOMNodeType type = NODE_INVALID;
        child->get_nodeType(&type);
        // Text, comment and other non-element nodes between the fields are passed over.
        if (type == NODE_ELEMENT) {
            BSTR childName = nullptr;
            if (SUCCEEDED(child->get_nodeName(&childName)) && childName) {
                for (Field& field : fields) {
                    // Element names compare case-sensitively, so "Version" does not fill version.
                    if (!field.seen && wcscmp(field.name, childName) == 0) {
                        field.seen = true;
                        *field.text = NodeText(child.Get());
                        break;
                    }
                }
            }
            ::SysFreeString(childName);
        }
        CComPtr<IXMLDOMNode> next;
        child->get_nextSibling(next.Receive());
        // Moving next into child releases the previous node; when there is no next sibling, next
        // stays empty and the loop ends.
        child = std::move(next);
    }
    return true;
}

// Evaluates the listed catalog entries (with names given, only the entries so
// named) and counts those taken.
int EvaluateEntries(CUpdateManager& manager, const CXMLDOMNodeList& nodes, const std::vector<std::wstring>* names) {
    const long length = nodes.GetLength();
    int count = 0;
    for (long i = 0; i < length; ++i) {
        CatalogEntry e;
        {
            CCheckPhaseScope phase(kPhaseRead);
            // Only the read counts to the read phase; the name filter and the evaluation run
            // outside this scope.
            if (!ReadEntry(nodes.GetItem(i), e)) continue;
        }
        // Private file lists match the entry's name exactly; with no list every entry is
        // evaluated.
        if (names && std::find(names->begin(), names->end(), e.name) == names->end()) continue;
        // Counts only the entries that produced a download item.
        if (manager.EvaluateCatalogEntry(e.name, e.folderType, e.version, e.path, e.date, e.size)) ++count;
    }
    return count;
}

// A failed delete, as for a file that does not exist, is ignored.
void DeleteIfPresent(const std::wstring& path) { ::DeleteFileW(path.c_str()); }

}  // namespace

CUpdateManager::CUpdateManager(const std::wstring& serverUrl, const std::wstring& installFolder,
                               const UPDATE_MANAGER_OPTIONS& options)
    : CDownloadHost(this),
      m_options(options),
      m_log(L"CUpdateManager"),
      m_serverUrl(serverUrl),
      m_installFolder(installFolder),
      m_installer(*this) {
    // Backslashes become slashes, so the split below and every URL built from m_serverUrl see one
    // separator.
    std::replace(m_serverUrl.begin(), m_serverUrl.end(), L'\\', L'/');
    // The catalog name is the last segment of the address after the first one.
    std::wstring copy = m_serverUrl;
    if (copy.empty() || copy.back() != L'/') copy += L'/';
    std::vector<std::wstring> pieces;
    size_t start = 0;
    // The trailing slash added above makes find always succeed inside the loop, so stop is never
    // npos here.
    while (start < copy.size()) {
        size_t stop = copy.find(L'/', start);
        if (stop > start) pieces.push_back(copy.substr(start, stop - start));
        start = stop + 1;
    }
    if (pieces.size() > 1) m_catalogName = pieces.back();

    if (m_options.writeLog) {
        // Without a program path the log stays without a file.
        m_appender = bcl::CFileAppender::OpenProgramDailyLog(300);
        if (m_appender) m_log.AddAppender(m_appender.get());
    }
}

CUpdateManager::~CUpdateManager() {
    {
        CScopedLock lock(m_lock);
        // The listeners are cleared before the threads are stopped, so a report racing with
        // destruction finds no listener.
        m_downloadListener = nullptr;
    }
    m_installer.DetachListener();
    m_downloadCancel = true;
    m_installCancel = true;
    // Threads are waited for before the members go away, because the download and installer
    // threads use the lists and the manager.
    WaitForThreads();

    m_updateFiles.clear();
    // Module catalogs fetched into the work folder are removed; a name that is no plain file name
    // was never written there, so it is skipped.
    const std::wstring work = m_modules.empty() ? std::wstring() : GetCatalogWorkFolder();
    if (!work.empty()) {
        for (const MODULE_RECORD& module : m_modules) {
            if (IsSafeFileName(module.name)) DeleteIfPresent(work + module.name + L".xml");
        }
    }
}

void CUpdateManager::WaitForThreads() {
    // The message thread may start an install after a download: the installer last.
    WaitForDownloadThreads();
    // Not waited for from its own thread, which would wait on itself; the wait is bounded by
    // kThreadEndWaitMs.
    if (!m_installer.IsNone() && m_installer.GetThreadId() != ::GetCurrentThreadId()) {
        ::WaitForSingleObject(m_installer.GetHandle(), kThreadEndWaitMs);
    }
}

void CUpdateManager::WriteLog(int level, const std::wstring& text) { m_log.Write(level, text); }

void CUpdateManager::SetLastError(DWORD code, const std::wstring& text) {
    CScopedLock lock(m_lock);
    m_lastErrorCode = code;
    m_lastErrorText = text;
}

std::wstring CUpdateManager::GetLastErrorText() {
    CScopedLock lock(m_lock);
    return m_lastErrorText;
}

DWORD CUpdateManager::GetLastErrorCode() {
    CScopedLock lock(m_lock);
    return m_lastErrorCode;
}

// ---- catalog check ----

int CUpdateManager::CheckUpdate() {
    WriteLog(200, L"Start CheckUpdate");
    if (m_downloadActive) {
        // The download thread reads the lists that a check rebuilds.
        SetLastError(UPDATE_ERROR_DOWNLOAD_CATALOG, L"CheckUpdate refused: a download is running");
        WriteLog(400, L"CheckUpdate refused: a download is running");
        WriteLog(200, L"End CheckUpdate");
        return -1;
    }
    for (const CDownloadItem& item : m_downloadItems) CHttpDownloader::RemoveCacheEntry(item.url);
    m_downloadCancel = false;
    m_updateFiles.clear();
    m_downloadItems.clear();
    m_downloadList.clear();
    // Each check sees the files and folders as they are now.
    m_localTimes.Clear();
    // The work folder and the special folder paths are looked up again at their next use.
    m_workFolder.reset();
    m_specialFolders.clear();

    {
        CCheckPhaseScope phase(kPhaseExclusions);
        LoadDownExceptPaths();
    }

    // Modules take precedence: with any module added, only module catalogs are checked. Otherwise
    // the total catalog is checked when no private catalog is named or the option asks for it;
    // else first stays 0.
    int first = 0;
    if (!m_modules.empty()) {
        WriteLog(200, L"Module Unit Check");
        first = CheckModules();
    } else if ((m_privateCatalogName.empty() && m_privateGroupCatalogName.empty()) ||
               m_options.totalCheckWithPrivateCatalogs) {
        WriteLog(200, L"Total Check");
        first = CheckTotal();
    }
    // A failed module or total check ends the check before any private catalog is fetched.
    if (first == -1) {
        WriteLog(200, L"End CheckUpdate");
        return -1;
    }
    int privateCount = CheckPrivateFiles();
    if (privateCount == -1) {
        WriteLog(400, L"Private File Check Error");
        WriteLog(200, L"End CheckUpdate");
        return -1;
    }
    int groupCount = m_options.privateGroupCheck ? CheckPrivateFileGroups() : 0;
    if (groupCount == -1) {
        WriteLog(400, L"Private FileGroup Check Error");
        WriteLog(200, L"End CheckUpdate");
        return -1;
    }
    // Example: 3 files from modules, 2 private files and 1 group entry give 6.
    const int sum = first + privateCount + groupCount;
    WriteLog(200, Format(L"New Update File List Count: %d", sum));
    WriteLog(200, L"End CheckUpdate");
    return sum;
}

const std::vector<UPDATE_FILE_RECORD>& CUpdateManager::GetUpdateFileList() {
    // An empty list triggers a check on each call, so when nothing is new every call fetches the
    // catalogs again.
    if (m_updateFiles.empty()) CheckUpdate();
    return m_updateFiles;
}

bool CUpdateManager::DownloadServerFile(const std::wstring& fileName, const std::wstring& folder) {
    const std::wstring url = ServerFolderUrl(m_serverUrl) + fileName + L".zip";
    const std::wstring archiveName = fileName + L".zip";
    // The name is checked before anything is deleted or written in the folder.
    if (!IsSafeFileName(fileName)) {
        // A catalog or module name that is no plain file name never reaches the disk.
        const std::wstring text = DownloadFailedText(url) + L" (not a file name)";
        SetLastError(UPDATE_ERROR_DOWNLOAD_CATALOG, text);
        WriteLog(400, text);
        return false;
    }
    // Both the unpacked file and the archive of an earlier fetch are removed first, so a failed
    // download cannot leave an old catalog behind to be loaded.
    DeleteIfPresent(folder + fileName);
    DeleteIfPresent(folder + archiveName);
    auto failed = [&](const std::wstring& detail) {
        // Read first, before building the text can change the thread's last error.
        const DWORD lastError = ::GetLastError();
        const std::wstring text = DownloadFailedText(url) + detail;
        SetLastError(UPDATE_ERROR_DOWNLOAD_CATALOG, text);
        WriteLog(400, Format(L"%ls(errcode = 0x%08x)", text.c_str(), lastError));
        return false;
    };
    try {
        CUrlDownloader::Download(CDownloadItem(url, folder, archiveName, archiveName), nullptr);
    } catch (const CException& e) {
        // The exception's message is cut to 260 characters before it joins the error text.
        return failed(e.GetMessage().substr(0, 260));
    } catch (...) {
        return failed(L"");
    }
    const std::wstring archive = folder + archiveName;
    try {
        CUpdateInstaller::ExtractZip(archive);
    } catch (...) {
        const DWORD lastError = ::GetLastError();
        const std::wstring text = ExtractFailedText(archive, &lastError);
        SetLastError(UPDATE_ERROR_EXTRACT_CATALOG, text);
        WriteLog(400, Format(L"%ls(errcode = 0x%08x)", text.c_str(), lastError));
        return false;
    }
    return true;
}

std::wstring CUpdateManager::FetchCatalog(const std::wstring& fileName) {
    // Looked up once per check; when it is empty, only the program folder fallback is tried.
    if (!m_workFolder) m_workFolder = GetCatalogWorkFolder();
    const std::wstring& work = *m_workFolder;
    // Returns the folder the file landed in, ending in a backslash, or empty when every place
    // failed.
    if (!work.empty() && DownloadServerFile(fileName, work)) return work;
    if (m_options.programFolderFallback) {
        try {
            std::wstring program = GetModuleFolder();
            AppendBackslash(program);
            if (DownloadServerFile(fileName, program)) return program;
        } catch (int) {
        }
    }
    return L"";
}

int CUpdateManager::ReadCatalogEntries(CFileContent& content, const std::vector<std::wstring>* names) {
    CXMLDOMNodeList nodes;
    {
        CCheckPhaseScope phase(kPhaseRead);
        // Selects every fileinfo element under any catalog element in the document; the selection
        // counts to the read phase.
        nodes = content.GetDocument().SelectNodes(L"//catalog/fileinfo");
    }
    return EvaluateEntries(*this, nodes, names);
}

std::wstring CUpdateManager::DownloadFailedText(const std::wstring& url) const {
    // The self-patcher texts differ in wording only; the error codes stay the same.
    return (m_options.selfPatcherTexts ? L"failed download file : " : L"failed to download file : ") + url;
}

std::wstring CUpdateManager::ExtractFailedText(const std::wstring& archive, const DWORD* code) const {
    if (m_options.selfPatcherTexts) return L"failed extract file : " + archive;
    if (code) return Format(L"failed to extract file : %ls(0x%08x)", archive.c_str(), *code);
    return L"failed to extract file : " + archive;
}

std::wstring CUpdateManager::LoadFailedText(const std::wstring& path) const {
    return (m_options.selfPatcherTexts ? L"failed load file : " : L"failed to load file : ") + path;
}

const wchar_t* CUpdateManager::ModuleNameNullText() const {
    return m_options.selfPatcherTexts ? L"ModuenName is Null" : L"ModuleName is Null";
}

int CUpdateManager::CheckTotal() {
    const std::wstring fileName = m_catalogName + L".xml";
    std::wstring folder;
    {
        CCheckPhaseScope phase(kPhaseFetch);
        folder = FetchCatalog(fileName);
    }
    // For the total check a catalog that cannot be fetched is no error: it finds 0 files, while
    // the module and private checks return -1 in that case.
    if (folder.empty()) return 0;
    CFileContent content;
    if (!content.Create2(folder + fileName)) {
        // This text names the catalog without its folder, unlike the module and private load
        // errors.
        const std::wstring text = LoadFailedText(m_catalogName + L".xml");
        SetLastError(UPDATE_ERROR_LOAD_TOTAL_CATALOG, text);
        WriteLog(400, text);
        return -1;
    }
    return ReadCatalogEntries(content);
}

int CUpdateManager::CheckModules() {
    int total = 0;
    for (MODULE_RECORD& module : m_modules) {
        const std::wstring name = module.name;
        std::wstring folder;
        {
            CCheckPhaseScope phase(kPhaseFetch);
            folder = FetchCatalog(name + L".xml");
        }
        // A module catalog that cannot be fetched stops the check; modules before it keep their
        // counts.
        if (folder.empty()) return -1;
        CFileContent content;
        if (!content.Create2(folder + name + L".xml")) {
            const DWORD lastError = ::GetLastError();
            const std::wstring text = LoadFailedText(folder + name + L".xml");
            SetLastError(UPDATE_ERROR_LOAD_MODULE_CATALOG, text);
            WriteLog(400, Format(L"%ls(errcode = 0x%08x)", text.c_str(), lastError));
            return -1;
        }
        const int n = ReadCatalogEntries(content);
        // Each module record keeps its own count, readable through GetModuleList after the check.
        module.count = n;
        WriteLog(200, Format(L"Update Module Count(%ls) : %d", name.c_str(), n));
        total += n;
    }
    return total;
}

bool CUpdateManager::OpenPrivateCatalog(CFileContent& content, const std::wstring& name) {
    std::wstring folder;
    {
        CCheckPhaseScope phase(kPhaseFetch);
        folder = FetchCatalog(name + L".xml");
    }
    if (folder.empty()) return false;
    if (!content.Create2(folder + name + L".xml")) {
        const std::wstring text = LoadFailedText(folder + name + L".xml");
        SetLastError(UPDATE_ERROR_LOAD_PRIVATE_CATALOG, text);
        WriteLog(400, text);
        return false;
    }
    return true;
}

int CUpdateManager::CheckPrivateFiles() {
    // Nothing is fetched unless both a catalog name and at least one file name are set.
    if (m_privateFiles.empty() || m_privateCatalogName.empty()) return 0;
    CFileContent content;
    if (!OpenPrivateCatalog(content, m_privateCatalogName)) return -1;
    return ReadCatalogEntries(content, &m_privateFiles);
}

int CUpdateManager::CheckPrivateFileGroups() {
    if (m_privateGroups.empty() || m_privateGroupCatalogName.empty()) return 0;
    CFileContent content;
    if (!OpenPrivateCatalog(content, m_privateGroupCatalogName)) return -1;
    int taken = 0;
    for (const std::wstring& group : m_privateGroups) {
        // The path is relative to the document node, and contains() matches the group's text
        // anywhere in an entry's name; XPathLiteral quotes the group so apostrophes and quotes in
        // it stay part of the text.
        taken += EvaluateEntries(*this, content.GetDocument().SelectNodes(Format(
            L"catalog/fileinfo[ contains(@name,%ls) ]", XPathLiteral(group).c_str())), nullptr);
    }
    return taken;
}

// ---- modules and private lists ----

bool CUpdateManager::AddModule(const wchar_t* name) {
    if (!name) {
        SetLastError(UPDATE_ERROR_MODULE_NAME_NULL, ModuleNameNullText());
        return false;
    }
    MODULE_RECORD record;
    // Names are not checked for duplicates here; each added record is fetched and checked in turn.
    CopyRecordText(record.name, name);
    record.count = 0;
    m_modules.push_back(record);
    WriteLog(200, Format(L"AddModule  = %ls", name));
    return true;
}

bool CUpdateManager::RemoveModule(const wchar_t* name) {
    if (!name) {
        SetLastError(UPDATE_ERROR_MODULE_NAME_NULL, ModuleNameNullText());
        return false;
    }
    for (auto it = m_modules.begin(); it != m_modules.end(); ++it) {
        // Removes only the first record with exactly that name, comparing case-sensitively.
        if (wcscmp(it->name, name) == 0) {
            m_modules.erase(it);
            return true;
        }
    }
    SetLastError(UPDATE_ERROR_MODULE_NOT_FOUND, L"The Module Name is not Exist");
    return false;
}

namespace {
// The duplicate check compares exact text, so "a" and "A" are separate entries.
bool AddUnique(std::vector<std::wstring>& list, const std::wstring& name) {
    if (std::find(list.begin(), list.end(), name) != list.end()) return false;
    list.push_back(name);
    return true;
}
bool RemoveListed(std::vector<std::wstring>& list, const std::wstring& name) {
    auto it = std::find(list.begin(), list.end(), name);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}
}  // namespace

bool CUpdateManager::AddPrivateFile(const std::wstring& name) { return AddUnique(m_privateFiles, name); }
bool CUpdateManager::RemovePrivateFile(const std::wstring& name) { return RemoveListed(m_privateFiles, name); }
bool CUpdateManager::AddPrivateFileGroup(const std::wstring& name) { return AddUnique(m_privateGroups, name); }
// RemoveListed's result is dropped; this method reports nothing.
void CUpdateManager::RemovePrivateFileGroup(const std::wstring& name) { RemoveListed(m_privateGroups, name); }

const std::vector<DOWNLOAD_FILE_RECORD>& CUpdateManager::GetDownloadList() {
    // Rebuilt on each call, so a reference kept from an earlier call sees the new contents.
    m_downloadList.clear();
    for (const CDownloadItem& item : m_downloadItems) {
        DOWNLOAD_FILE_RECORD record;
        CopyRecordText(record.url, item.url);
        CopyRecordText(record.folder, item.folder);
        CopyRecordText(record.fileName, item.fileName);
        CopyRecordText(record.displayName, item.displayName);
        m_downloadList.push_back(record);
    }
    return m_downloadList;
}

// ---- exclusions ----

void CUpdateManager::LoadDownExceptPaths() {
    // Reset first, so a check without the option or without the file excludes nothing; the enabled
    // groups stay.
    m_exceptions.Reset();
    if (!m_options.exclusions) return;
    const std::wstring fileName = L"DownExceptPath.ini";
    const std::wstring folder = FetchCatalog(fileName);
    if (folder.empty()) return;
    m_exceptions.Load(folder + fileName);
}

bool CUpdateManager::IsExcludedPath(const std::wstring& folderType, const std::wstring& path) const {
    return m_exceptions.IsExcluded(folderType, path);
}

// ---- catalog entry evaluation ----

bool CUpdateManager::EvaluateCatalogEntry(const std::wstring& name, const std::wstring& folderType,
                                          const std::wstring& version, const std::wstring& path,
                                          const std::wstring& date, const std::wstring& size) {
    CCheckPhaseScope phase(kPhaseEvaluate);
    // Exclusions apply only once the ini has been loaded in this check.
    if (m_exceptions.IsLoaded() && IsExcludedPath(folderType, path)) return false;
    // Name and path are checked before any path is built from them, so an entry cannot point
    // outside its base folder.
    if (!IsSafeFileName(name) || !IsSafeSubFolder(path)) {
        WriteLog(400, L"catalog entry refused, it leaves its folder : " + path + L" " + name);
        return false;
    }
    WORD year = 0, month = 0, day = 0, hour = 0, minute = 0;
    // Fields are split at '-', ' ' or ':' and unfilled ones stay 0; a text with fewer than three
    // fields leaves month or day 0, MakeFileTime fails, and the entry has no catalog time.
    ParseCatalogDate(date, year, month, day, hour, minute);
    FILETIME catalogTime = {};
    const bool timeValid = MakeFileTime(year, month, day, hour, minute, catalogTime);

    std::wstring local = BuildLocalPath(folderType, path, name);
    if (local.empty()) {
        WriteLog(400, L"catalog entry refused, no folder for its folder type : " + folderType + L" " + name);
        return false;
    }
    // The catalog's "App_Code_" and "App_Data_" become the local folder names; the URL below adds
    // the underscore again.
    ReplaceAll(local, L"App_Code_", L"App_Code");
    ReplaceAll(local, L"App_Data_", L"App_Data");
    if (!IsNewFile(local, version, timeValid ? &catalogTime : nullptr, size)) return false;

    const std::wstring folder = ExtractFolder(local);
    // The name gets ".zip" added in the download item, hence the 4; example: a folder of 260
    // characters is refused.
    if (folder.size() > 259 || name.size() + 4 > 259) {
        // The records hold 259 characters: a cut path would name another file.
        WriteLog(400, L"catalog entry refused, its path is too long : " + local);
        return false;
    }
    UPDATE_FILE_RECORD record;
    CopyRecordText(record.name, name);
    CopyRecordText(record.folder, folder);
    // wcstol gives 0 for a size that is not numeric.
    record.size = static_cast<int>(wcstol(size.c_str(), nullptr, 10));
    m_updateFiles.push_back(record);

    std::wstring url = BuildRemoteUrl(folderType, path, name);
    ReplaceAll(url, L"App_Code", L"App_Code_");
    ReplaceAll(url, L"App_Data", L"App_Data_");
    // Record and item are appended together, so index i of both lists names the same file.
    m_downloadItems.emplace_back(url, folder, name + L".zip", name + L".zip");
    return true;
}

void CUpdateManager::ParseCatalogDate(const std::wstring& date, WORD& year, WORD& month, WORD& day, WORD& hour,
                                      WORD& minute) {
    std::wstring fields[5];
    size_t field = 0;
    for (wchar_t c : date) {
        if (c == L'-' || c == L' ' || c == L':') {
            ++field;
        } else if (field <= 4) {
            fields[field] += c;
        }
    }
    WORD* values[5] = {&year, &month, &day, &hour, &minute};
    for (int i = 0; i < 5; ++i) *values[i] = static_cast<WORD>(wcstol(fields[i].c_str(), nullptr, 10));
}

bool CUpdateManager::MakeFileTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, FILETIME& time) {
    SYSTEMTIME st = {};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    FILETIME local = {};
    // The catalog time is read as local time and converted to UTC, the form in which file times
    // are kept.
    if (!::SystemTimeToFileTime(&st, &local)) return false;
    return ::LocalFileTimeToFileTime(&local, &time) != FALSE;
}

bool CUpdateManager::IsNewFile(const std::wstring& localPath, const std::wstring&, const FILETIME* catalogTime,
                               const std::wstring&) const {
    FILETIME lastWrite = {};
    bool found;
    {
        CCheckPhaseScope phase(kPhaseFiles);
        found = m_localTimes.Find(localPath, lastWrite);
    }
    // A missing file is new.
    if (!found) return true;
    // A catalog date that forms no time cannot make an existing file new.
    if (!catalogTime) return false;
    FILETIME local = {};
    SYSTEMTIME st = {};
    FILETIME written = {};
    // The local file's time goes through the same minute-precision conversion, so both sides are
    // cut to the minute and seconds never make a file differ.
    if (!::FileTimeToLocalFileTime(&lastWrite, &local) || !::FileTimeToSystemTime(&local, &st) ||
        !MakeFileTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, written)) {
        // A file time that cannot be converted counts the file as new.
        return true;
    }
    const LONG order = ::CompareFileTime(&written, catalogTime);
    // With newerOnly, only a local file older than the catalog time is new; otherwise any
    // difference counts, including a newer local file.
    return m_newerOnly ? order < 0 : order != 0;
}

std::wstring CUpdateManager::LocalBaseFolder(const std::wstring& folderType) const {
    // Folder type "0" is the install folder given to the constructor.
    if (folderType == L"0") return m_installFolder;
    const long n = wcstol(folderType.c_str(), nullptr, 10);
    wchar_t buffer[MAX_PATH + 1] = {};
    // Fixed numbers select folders by system call: 60 the temp path, 36 the Windows folder, 37 the
    // system folder, and 38 "Program Files" on the Windows drive.
    switch (n) {
        case 60:
            ::GetTempPathW(MAX_PATH + 1, buffer);
            return buffer;
        case 36:
            ::GetWindowsDirectoryW(buffer, MAX_PATH + 1);
            return buffer;
        case 37:
            ::GetSystemDirectoryW(buffer, MAX_PATH + 1);
            return buffer;
        case 38: {
            ::GetWindowsDirectoryW(buffer, MAX_PATH + 1);
            std::wstring windows = buffer;
            // Example: a Windows folder "C:\WINDOWS" gives "C:\Program Files"; a result shorter
            // than two characters gives empty.
            return windows.size() >= 2 ? windows.substr(0, 2) + L"\\Program Files" : std::wstring();
        }
        default:
            break;
    }
    // Other numbers from 1 to 59 are CSIDL numbers of shell folders, looked up once per check and
    // cached even when the path is empty.
    if (n >= 1 && n <= 59) {
        auto known = m_specialFolders.find(n);
        if (known == m_specialFolders.end()) {
            known = m_specialFolders.emplace(n, GetSpecialFolderPath(static_cast<int>(n))).first;
        }
        return known->second;
    }
    // Any other number is the character code of a drive letter; others name no drive.
    if ((n >= L'A' && n <= L'Z') || (n >= L'a' && n <= L'z')) return std::wstring(1, static_cast<wchar_t>(n)) + L":";
    // Example: 67 gives "C:" and 100 gives "d:"; any unknown number gives empty, which makes the
    // caller refuse the entry.
    return L"";
}

std::wstring CUpdateManager::BuildLocalPath(const std::wstring& folderType, const std::wstring& path,
                                            const std::wstring& name) const {
    std::wstring result = LocalBaseFolder(folderType);
    if (result.empty()) return result;
    // Example: base "C:\App", path "bin" and name "x.dll" give "C:\App\bin\x.dll"; an empty path
    // adds no second backslash.
    if (result.back() != L'\\') result += L'\\';
    result += path;
    if (result.back() != L'\\') result += L'\\';
    return result + name;
}

std::wstring CUpdateManager::BuildRemoteUrl(const std::wstring& folderType, const std::wstring& path,
                                            const std::wstring& name) const {
    return ServerArchiveUrl(m_serverUrl, folderType, path, name);
}

// ---- downloads ----

IUpdateDownloadListener* CUpdateManager::DownloadListener() {
    CScopedLock lock(m_lock);
    return m_downloadListener;
}

bool CUpdateManager::StartDownload(IUpdateDownloadListener* listener, bool installAfter) {
    // A second start while one runs is refused before the listener is replaced.
    if (m_downloadActive) return false;
    {
        CScopedLock lock(m_lock);
        m_downloadListener = listener;
    }
    m_downloadCancel = false;
    m_installAfter = installAfter;
    // Checks first when nothing is listed; if nothing is new after that, there is nothing to
    // download.
    if (m_updateFiles.empty()) {
        CheckUpdate();
        if (m_updateFiles.empty()) return false;
    }
    return StartDownloadThreads();
}

void CUpdateManager::OnProgress(const std::wstring& filePath, DWORD done, DWORD total, int number, int count,
                                const std::wstring& doneText, const std::wstring& totalText) {
    // Runs on a download thread; posting the event makes the listener hear it on the message
    // thread.
    CDownloadEvent::Post(*this, CDownloadEvent::MakeProgress(filePath, done, total, number, count, doneText, totalText));
}

void CUpdateManager::OnComplete() {
    for (const CDownloadItem& item : m_downloadItems) CHttpDownloader::RemoveCacheEntry(item.url);
    PostFinalEvent(new CDownloadEvent(CDownloadEvent::kComplete));
}

void CUpdateManager::OnError(const std::wstring& text) {
    {
        CScopedLock lock(m_lock);
        // Only the text is stored here; the error code keeps its previous value.
        m_lastErrorText = text;
    }
    PostFinalEvent(CDownloadEvent::MakeError(text));
}

void CUpdateManager::OnStop() {
    PostFinalEvent(new CDownloadEvent(CDownloadEvent::kStopped));
}

bool CUpdateManager::HandleDownloadEvent(CDownloadEvent* event) {
    if (!event) return true;
    // Owns the event from here on, so it is freed on every return.
    std::unique_ptr<CDownloadEvent> owned(event);
    switch (event->type) {
        case CDownloadEvent::kProgress: {
            IUpdateDownloadListener* listener = DownloadListener();
            // Exceptions thrown by the listener's progress report never leave this method.
            try {
                if (listener) {
                    listener->OnFileDownloadProgress(event->filePath, event->done, event->total, event->number,
                                                     event->count, event->doneText, event->totalText);
                }
            } catch (...) {
            }
            return true;
        }
        case CDownloadEvent::kError:
            FinishDownload([&](IUpdateDownloadListener& listener) { listener.OnFileDownloadError(event->errorText); });
            return false;
        case CDownloadEvent::kStopped:
            FinishDownload([](IUpdateDownloadListener& listener) { listener.OnFileDownloadStopped(); });
            return false;
        case CDownloadEvent::kComplete: {
            bool installed = true;
            std::wstring installError;
            try {
                DeleteCatalogFiles();
                // With installAfter the installation runs here, synchronously on the message
                // thread, before the final report; its failure turns the report into
                // OnFileDownloadError with the installation's error text.
                if (m_installAfter) {
                    installed = StartInstall(nullptr) == 0;
                    if (!installed) installError = GetLastErrorText();
                }
            } catch (...) {
            }
            FinishDownload([&](IUpdateDownloadListener& listener) {
                if (installed) {
                    listener.OnFileDownloadComplete();
                } else {
                    listener.OnFileDownloadError(installError);
                }
            });
            return false;
        }
        default:
            return true;
    }
}

void CUpdateManager::FinishDownload(const std::function<void(IUpdateDownloadListener&)>& report) {
    IUpdateDownloadListener* listener = DownloadListener();
    // The flag is cleared before the report, so the listener may start a new download from inside
    // it.
    m_downloadActive = false;
    try {
        if (listener) report(*listener);
    } catch (...) {
    }
}

void CUpdateManager::DeleteCatalogFiles() {
    const std::wstring work = GetCatalogWorkFolder();
    if (work.empty()) return;
    // The total catalog, "Module" and every module catalog are removed from the work folder after
    // a completed download, both as file and as archive.
    std::vector<std::wstring> names = {m_catalogName, L"Module"};
    for (const MODULE_RECORD& module : m_modules) names.push_back(module.name);
    for (const std::wstring& name : names) {
        if (!IsSafeFileName(name)) continue;
        DeleteIfPresent(work + name + L".xml");
        DeleteIfPresent(work + name + L".xml.zip");
    }
}

void CUpdateManager::DeleteDownloadedFiles() {
    // Uses the rebuilt download list, so these are the archives of the last check.
    for (const DOWNLOAD_FILE_RECORD& record : GetDownloadList()) {
        std::wstring path = record.folder;
        AppendBackslash(path);
        DeleteIfPresent(path + record.fileName);
    }
}

bool CUpdateManager::DownloadFile(const wchar_t* url, const wchar_t* folder, bool unpack) {
    if (!url || !folder) return false;
    const std::wstring fileName = GetFileNameFromPath(url);
    // The name taken from the URL is checked before anything is written.
    if (!IsSafeFileName(fileName)) {
        SetLastError(UPDATE_ERROR_DOWNLOAD_FILE, DownloadFailedText(url) + L" (not a file name)");
        return false;
    }
    CDownloadItem item(url, folder, fileName, fileName);
    try {
        CDownloadStatusCallback callback(nullptr, item, 1, 1);
        CUrlDownloader::Download(item, &callback);
    } catch (const CException& e) {
        SetLastError(UPDATE_ERROR_DOWNLOAD_FILE,
                     DownloadFailedText(url) + e.GetMessage().substr(0, 260));
        return false;
    } catch (...) {
        SetLastError(UPDATE_ERROR_DOWNLOAD_FILE, DownloadFailedText(url));
        return false;
    }
    if (unpack) {
        std::wstring archive = folder;
        AppendBackslash(archive);
        archive += fileName;
        try {
            // Only an exception from ExtractZip is reported as an extraction failure here.
            CUpdateInstaller::ExtractZip(archive);
        } catch (...) {
            SetLastError(UPDATE_ERROR_EXTRACT_FILE, ExtractFailedText(archive, nullptr));
            return false;
        }
    }
    return true;
}

// ---- installation ----

int CUpdateManager::StartInstall(IUpdateInstallListener* listener) {
    // With no listed files nothing runs and no listener is called.
    if (m_updateFiles.empty()) return 0;
    // exchange sets the flag and returns its previous value, so two callers cannot both start.
    if (m_installActive.exchange(true)) return -1;
    m_installCancel = false;
    if (listener) RetireThread(m_installer);
    try {
        return m_installer.Start(listener) ? 0 : -1;
    } catch (...) {
        // If Start throws, the flag is cleared here so later installations are not refused.
        m_installActive = false;
        return -1;
    }
}

bool CUpdateManager::RegisterComponent(const std::wstring& filePath) {
    std::wstring failure;
    // Failures reach only the log; the result is true either way.
    if (!CUpdateInstaller::RegisterComponent(filePath, &failure) && !failure.empty()) WriteLog(400, failure);
    return true;
}
