/*
 * Sets up the test host and records what the run does. The constructor makes a temporary folder
 * holding Velmora.ini, adds the host to its own log as an appender and creates a hidden popup
 * window as the main window. The remaining methods count calls and hand out the queued answers.
 */
#include "TestRunHost.h"

#include "shell/settings/VelmoraIniKeys.h"

CTestRunHost::CTestRunHost() : bcl::CLogAppender(100, L"%m"), m_folder(L"run") {
    m_ini = std::make_unique<CIniFile>(m_folder.File(L"Velmora.ini").c_str());
    m_log.AddAppender(this);
    m_main = ::CreateWindowExW(0, L"STATIC", L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

CTestRunHost::~CTestRunHost() { ::DestroyWindow(m_main); }

void CTestRunHost::SetIni(const wchar_t* key, const wchar_t* value) {
    ::WritePrivateProfileStringW(velmora_ini::kSection, key, value, m_folder.File(L"Velmora.ini").c_str());
}

bool CTestRunHost::Write(int, const std::wstring& message) {
    // Log writes can come from agent worker threads, so m_logLock guards the lines and LogLines
    // returns a copy.
    std::lock_guard<std::mutex> guard(m_logLock);
    m_logLines.push_back(message);
    return true;
}

std::vector<std::wstring> CTestRunHost::LogLines() const {
    std::lock_guard<std::mutex> guard(m_logLock);
    return m_logLines;
}

bool CTestRunHost::HasLogLine(const std::wstring& line) const {
    for (const std::wstring& l : LogLines())
        if (l == line) return true;
    return false;
}

bool CTestRunHost::FindRunningProductProgram(std::wstring& name) {
    ++programQuestions;
    // Each question takes one queued name; an empty name stands for no program running, so
    // {"Tarvex.exe", ""} answers "running" and then "not running".
    if (runningPrograms.empty()) return false;
    name = runningPrograms.front();
    runningPrograms.pop_front();
    return !name.empty();
}

IUpdateAgent* CTestRunHost::CreateAgent(const std::wstring& serverAddress, const CProxySettings&) {
    server = serverAddress;
    // Every agent gets the host's script and record, and the record outlives the agent, so a test
    // can still read its deletion flags.
    return new CTestAgent(script, record);
}

bool CTestRunHost::GetDatabaseSpace(std::wstring& drive, DWORD& sizeMb, DWORD& freeMb) {
    record.Add(L"GetDatabaseSpace");
    drive = backupDrive;
    sizeMb = backupSize;
    freeMb = backupFree;
    return true;
}

bool CTestRunHost::AskAgreement(HWND) {
    ++agreements;
    agreementThreads.push_back(::GetCurrentThreadId());
    // With no answers left, the agreement counts as refused.
    if (agreementAnswers.empty()) return false;
    const bool answer = agreementAnswers.front();
    agreementAnswers.pop_front();
    return answer;
}

bool CTestRunHost::StartProgram(const std::wstring& line) {
    started.push_back(line);
    return true;
}
