#pragma once
// Helpers of the update-run tests: the peers started by peers.py (the update
// server, the data-service double and the customer web-service double), the
// product's registry values, and listeners that record what the agent reports.
#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "agent/run/AgentInstallListener.h"
#include "agent/run/AgentSearchListener.h"
#include "agent/run/AgentUpdateListener.h"

namespace testsupport {
class CSqlServerStandIn;
}

namespace agenttest {

// The product database of the stand-in, with the product's configuration row
// SDBCFG (customer KL-1001, CON_CD KR02, languages KOR and JPN).
extern const wchar_t kDatabase[];
void CreateProductDatabase(const testsupport::CSqlServerStandIn& standIn);

// "http://127.0.0.1:<port>" of a peer started by peers.py ("ostra", "ws").
std::wstring PeerBaseUrl(const wchar_t* peer);
// The folder where a peer keeps its files.
std::wstring PeerDir(const wchar_t* peer);

// An HTTP request to a peer: the status, and the body into *answer.
int HttpCall(const std::wstring& url, const char* method, const std::string& body, std::string* answer = nullptr);

// The data-service double: back to its normal answers, then the given JSON
// answers ("/_control/data").
void ResetDataService(const std::string& dataJson = std::string());
// Decoded upgrade-history records: "operation<TAB>record" per line.
std::vector<std::string> HistoryRecords();
// Writes OstraDataService.wsdl of the double beside the test program.
bool WriteProgramFolderWsdl();

// Waits until the updater's daily log holds `text` after `mark` (a length of
// enginetest::LogMark); false after `ms`.
bool WaitForLogText(size_t mark, const std::string& text, DWORD ms = 60000);

// The product's registry values of the current user.
void SetProductRegistry(const std::wstring& executeDir, const std::wstring& conType, const std::wstring& custUrl);

// Records every report as one line of text; Wait returns once a final report came.
class CRecorder {
public:
    bool Wait(DWORD ms = 60000);
    std::vector<std::wstring> Lines();
    // The final reports only ("complete", "error: ...", "stopped").
    std::vector<std::wstring> Endings();
    bool Has(const std::wstring& line);

protected:
    void Add(const std::wstring& line, bool final = false);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::wstring> m_lines;
    std::vector<std::wstring> m_endings;
};

class CSearchRecorder : public CRecorder, public IAgentSearchListener {
public:
    void OnStatus(const std::wstring& text) override { Add(L"status: " + text); }
    void OnSearchComplete() override { Add(L"complete", true); }
    void OnError(const std::wstring& text) override { Add(L"error: " + text, true); }
};

class CUpdateRecorder : public CRecorder, public IAgentUpdateListener {
public:
    void OnDownloadProgress(const std::wstring& kind, const std::wstring& folder, const std::wstring& file,
                            DWORD total, DWORD index, int percent) override;
    void OnDownloadComplete() override { Add(L"complete", true); }
    void OnDownloadError(const std::wstring& text) override { Add(L"error: " + text, true); }
    void OnDownloadStopped() override { Add(L"stopped", true); }
    void OnDownloadEvent(int code, const std::wstring& text) override;
    bool OnAskSkipBackup(void*) override { return skipBackup; }

    bool skipBackup = false;
    // Called with each progress report and each event (on the reporting thread).
    std::function<void(const std::wstring& kind, DWORD index)> onProgress;
    std::function<void(int code)> onEvent;
};

class CInstallRecorder : public CRecorder, public IAgentInstallListener {
public:
    void OnInstallProgress(const std::wstring& kind, const std::wstring& folder, const std::wstring& file,
                           DWORD total, DWORD index, int percent) override;
    void OnInstallComplete() override { Add(L"complete", true); }
    void OnInstallError(const std::wstring& text) override { Add(L"error: " + text, true); }
    void OnInstallStopped() override { Add(L"stopped", true); }

    std::function<void(const std::wstring& kind, DWORD index)> onProgress;
};

}  // namespace agenttest
