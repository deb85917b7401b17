#include "AgentRunSupport.h"

#include <gtest/gtest.h>

#include "ManagerTestSupport.h"
#include "SqlServerStandIn.h"
#include "TestSupport.h"
#include "base/net/HttpClient.h"
#include "base/core/FileAppender.h"
#include "base/core/PathFunctions.h"
#include "base/core/ScopedHandle.h"
#include "base/core/RegistryFunctions.h"

namespace agenttest {

const wchar_t kDatabase[] = L"MWTARVEX";

void CreateProductDatabase(const testsupport::CSqlServerStandIn& standIn) {
    standIn.ResetServer();
    standIn.CreateDatabase(kDatabase);
    ASSERT_TRUE(standIn.Execute(kDatabase,
        L"CREATE TABLE SDBCFG (PRD_CD TEXT, CON_CD TEXT, DB_FG TEXT, VER_FG TEXT, SIN_FG TEXT, CUR_CD TEXT, "
        L"CUR_TY TEXT, SETUP_DT TEXT, DUMMY1 TEXT, DUMMY2 TEXT, LEVEL_CD TEXT, TEMP_CD TEXT, SUMMTD_FG TEXT, "
        L"XP_FG TEXT, REG_NB TEXT, PASS_CD TEXT, CUST_CD TEXT, SUBLANG TEXT, FSTLANG TEXT, MOD_CNT TEXT, "
        L"MOD_CNT_ENC TEXT, KEY_LOCK_NB TEXT, KEY_LOCK_DT TEXT, MOD_DT TEXT, PATCH_VER_FG TEXT, CUST_NM TEXT, "
        L"CVT_CHK INTEGER)"));
    // The values are positional: 27 values for the 27 columns above, so SUBLANG gets JPN and
    // FSTLANG gets KOR.
    ASSERT_TRUE(standIn.Execute(kDatabase,
        L"INSERT INTO SDBCFG VALUES ('015', 'KR02', '1', '1', '1', 'KRW', '1', '2008-01-01 00:00:00', '', '', "
        L"'1', '', '0', '0', 'REG-77', '', 'C-9', 'JPN', 'KOR', '3', '', 'KL-1001', '2008-01-01 00:00:00', "
        L"'2008-01-01 00:00:00', '0', 'Customer', 0)"));
}

std::wstring PeerDir(const wchar_t* peer) { return testsupport::ServerDir() + L"\\" + peer; }

std::wstring PeerBaseUrl(const wchar_t* peer) {
    std::string port = testsupport::ReadFileBytes(PeerDir(peer) + L"\\port");
    while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
    return L"http://127.0.0.1:" + testsupport::FromUtf8(port);
}

// Zero is returned when the URL does not parse or the send fails, so callers that compare against
// 200 see a failure.
int HttpCall(const std::wstring& url, const char* method, const std::string& body, std::string* answer) {
    CHttpClient http;
    CHttpUrl parsed;
    if (FAILED(CHttpUrl::Parse(url, &parsed))) return 0;
    CHttpRequest request;
    request.method = method;
    request.headers.push_back({"Host", parsed.Authority()});
    // Only requests other than GET carry a length, so an empty POST sends "Content-Length: 0".
    if (std::string(method) != "GET") request.headers.push_back({"Content-Length", std::to_string(body.size())});
    request.body = body;
    CHttpResponse response;
    if (FAILED(http.Send(parsed, request, &response))) return 0;
    // The body is written only when the send succeeded and a target was given.
    if (answer) *answer = response.body;
    return response.status;
}

void ResetDataService(const std::string& dataJson) {
    // Both statuses are ignored. Data is posted only when given, so the default leaves the double
    // on its normal answers.
    HttpCall(PeerBaseUrl(L"ostra") + L"/_control/reset", "POST", "");
    if (!dataJson.empty()) HttpCall(PeerBaseUrl(L"ostra") + L"/_control/data", "POST", dataJson);
}

// Each line is cut at its first two tabs and the middle field is dropped: "op\tX\trecord" becomes
// "op\trecord". Lines with fewer than two tabs, such as a final empty one, are skipped.
std::vector<std::string> HistoryRecords() {
    std::vector<std::string> out;
    const std::string log = testsupport::ReadFileBytes(PeerDir(L"ostra") + L"\\history.log");
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        const size_t first = line.find('\t');
        const size_t second = line.find('\t', first + 1);
        if (first != std::string::npos && second != std::string::npos)
            out.push_back(line.substr(0, first) + "\t" + line.substr(second + 1));
        start = end + 1;
    }
    return out;
}

bool WriteProgramFolderWsdl() {
    std::string wsdl;
    // On any status other than 200, no file is written.
    if (HttpCall(PeerBaseUrl(L"ostra") + L"/OstraDataService/OstraDataService.asmx?wsdl", "GET", "", &wsdl) != 200)
        return false;
    return testsupport::WriteFileBytes(GetModuleFolder() + L"\\OstraDataService.wsdl", wsdl);
}

bool WaitForLogText(size_t mark, const std::string& text, DWORD ms) {
    // The log's folder announces each write; a short limit per wait covers a
    // notice that does not come.
    const std::wstring folder = ExtractFolder(bcl::CFileAppender::DailyLogPath(GetModuleFolder()));
    // If the handle cannot be made, the loop below falls back to plain sleeps.
    CScopedFindChangeHandle changed(::FindFirstChangeNotificationW(
        folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE));
    const ULONGLONG deadline = ::GetTickCount64() + ms;
    for (;;) {
        // The log is checked before the deadline, so text already present returns true even when
        // ms is zero.
        if (enginetest::LogSince(mark).find(text) != std::string::npos) return true;
        if (::GetTickCount64() >= deadline) return false;
        if (changed) {
            // The notice is re-armed only after it fires. The 100 ms wait limit means the deadline
            // is checked at least that often.
            if (::WaitForSingleObject(changed.Get(), 100) == WAIT_OBJECT_0) ::FindNextChangeNotification(changed.Get());
        } else {
            ::Sleep(100);
        }
    }
}

void SetProductRegistry(const std::wstring& executeDir, const std::wstring& conType, const std::wstring& custUrl) {
    SetExecuteDir(executeDir);
    SetLastConType(conType);
    SetCustUrl(custUrl);
    // The pass phrase the data-service double opens the history envelopes with.
    WriteRegistryString(HKEY_CURRENT_USER, kProductUpdateKey, L"HistoryPassPhrase", L"lkjhgfdsapoiuytr");
}

bool CRecorder::Wait(DWORD ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate returns at once when a final report came before Wait was called, and it
    // ignores spurious wakeups. The result is false only when the time ran out with no final
    // report.
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_endings.empty(); });
}

// A copy is returned under the lock, so the test can read while the reporting thread keeps adding.
std::vector<std::wstring> CRecorder::Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::vector<std::wstring> CRecorder::Endings() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_endings;
}

bool CRecorder::Has(const std::wstring& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::wstring& l : m_lines) {
        if (l == line) return true;
    }
    return false;
}

// Final lines go into both lists. The notice is sent after the lock is released, and waiters wake
// for every line but return only once a final line exists.
void CRecorder::Add(const std::wstring& line, bool final) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
        if (final) m_endings.push_back(line);
    }
    m_changed.notify_all();
}

void CUpdateRecorder::OnDownloadProgress(const std::wstring& kind, const std::wstring& folder, const std::wstring& file,
                                         DWORD total, DWORD index, int percent) {
    // This gives lines such as "progress DB XAT20080301.SQL.zip 1/5 100", with the index before
    // the total. The folder is not recorded.
    Add(L"progress " + kind + L" " + file + L" " + std::to_wstring(index) + L"/" + std::to_wstring(total) + L" " +
        std::to_wstring(percent));
    // The hook runs after Add and outside the lock, so it may call back into the agent, as the
    // cancelling tests do.
    if (onProgress) onProgress(kind, index);
}

void CUpdateRecorder::OnDownloadEvent(int code, const std::wstring& text) {
    Add(L"event " + std::to_wstring(code) + L" " + text);
    if (onEvent) onEvent(code);
}

void CInstallRecorder::OnInstallProgress(const std::wstring& kind, const std::wstring& folder, const std::wstring& file,
                                         DWORD total, DWORD index, int percent) {
    // The same format as the download progress, so the tests match both with one kind of line.
    Add(L"progress " + kind + L" " + file + L" " + std::to_wstring(index) + L"/" + std::to_wstring(total) + L" " +
        std::to_wstring(percent));
    if (onProgress) onProgress(kind, index);
}

}  // namespace agenttest
