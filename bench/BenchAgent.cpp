// The agent's side of the whole-run benchmark (bench/run.sh --only whole), and
// the idle measurement's view of a running process (--only idle).
//   setup <install folder>          the product's registry values of a client/server
//                                   installation in that folder (CS, the history pass phrase)
//   run <server address> <install folder>
//                                   one whole update run of the agent: Initialize, Search,
//                                   Update, Install, each waited for; prints
//                                   "ms=<elapsed> peak_kb=<peak working set> count=<items>
//                                    search_ms=... update_ms=... install_ms=..."
//   handles <exe name>              handle and thread count of the running process of that
//                                   name: "pid=<id> handles=<n> threads=<n>"
// The program folder must hold the OstraDataService.wsdl of the data service.
#include <windows.h>
#include <winternl.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <condition_variable>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>

#include "agent/run/UpdateAgentFactory.h"
#include "base/core/Exception.h"
#include "base/core/RegistryFunctions.h"
#include "base/core/SafeDelete.h"

using bcl::common::exception::CException;

namespace {

double Now() {
    LARGE_INTEGER frequency, counter;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&counter);
    return counter.QuadPart * 1000.0 / frequency.QuadPart;
}

// Waits for an operation's final report; keeps the first error text.
class CWaiter {
public:
    void End(const std::wstring& error = std::wstring()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_done) return;
        m_done = true;
        m_error = error;
        m_changed.notify_all();
    }
    // False on an error or when no final report came within the time.
    bool Wait(const wchar_t* what) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::minutes(30), [this] { return m_done; }))
            return fwprintf(stderr, L"%ls: no end\n", what), false;
        if (!m_error.empty()) return fwprintf(stderr, L"%ls: %ls\n", what, m_error.c_str()), false;
        return true;
    }
    long long reports = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::wstring m_error;
};

class CSearchWaiter : public CWaiter, public IAgentSearchListener {
public:
    void OnSearchComplete() override { End(); }
    void OnError(const std::wstring& text) override { End(L"error: " + text); }
};

class CUpdateWaiter : public CWaiter, public IAgentUpdateListener {
public:
    void OnDownloadProgress(const std::wstring&, const std::wstring&, const std::wstring&, DWORD, DWORD,
                            int) override {
        ++reports;
    }
    void OnDownloadComplete() override { End(); }
    void OnDownloadError(const std::wstring& text) override { End(L"error: " + text); }
    void OnDownloadStopped() override { End(L"stopped"); }
};

class CInstallWaiter : public CWaiter, public IAgentInstallListener {
public:
    void OnInstallProgress(const std::wstring&, const std::wstring&, const std::wstring&, DWORD, DWORD,
                           int) override {
        ++reports;
    }
    void OnInstallComplete() override { End(); }
    void OnInstallError(const std::wstring& text) override { End(L"error: " + text); }
    void OnInstallStopped() override { End(L"stopped"); }
};

void Setup(const std::wstring& install) {
    SetExecuteDir(install);
    SetLastConType(L"CS");
    SetCustUrl(L"");
    // The pass phrase the data-service double opens the history envelopes with.
    WriteRegistryString(HKEY_CURRENT_USER, kProductUpdateKey, L"HistoryPassPhrase", L"lkjhgfdsapoiuytr");
}

int Run(const std::wstring& url, const std::wstring& install) {
    Setup(install);
    const double start = Now();
    CUpdateAgentFactory factory;
    IUpdateAgent* agent = factory.CreateUpdateAgent(url);
    if (!agent) return 1;
    int result = 1;
    double searched = start, updated = start, installed = start;
    size_t items = 0;
    try {
        agent->Initialize();
        CSearchWaiter search;
        if (agent->Search(&search) && search.Wait(L"search")) {
            searched = Now();
            items = agent->GetUpdateList().size();
            CUpdateWaiter update;
            if (agent->Update(&update) && update.Wait(L"update")) {
                updated = Now();
                CInstallWaiter install;
                if (!agent->Install(&install)) {
                    fwprintf(stderr, L"install: %ls\n", agent->GetExtraText().c_str());
                } else if (install.Wait(L"install")) {
                    installed = Now();
                    result = 0;
                }
            }
        }
    } catch (const CException& e) {
        fwprintf(stderr, L"initialize: %ls\n", e.GetMessage().c_str());
    }
    SafeDelete(&agent);
    if (result != 0) return result;
    const double ms = Now() - start;
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof(memory);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof(memory));
    wprintf(L"ms=%.1f peak_kb=%llu count=%llu search_ms=%.1f update_ms=%.1f install_ms=%.1f\n", ms,
            static_cast<unsigned long long>(memory.PeakWorkingSetSize / 1024),
            static_cast<unsigned long long>(items), searched - start, updated - searched, installed - updated);
    return 0;
}

int Handles(const std::wstring& exeName) {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 1;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    DWORD pid = 0, threads = 0;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, exeName.c_str()) == 0) {
            pid = entry.th32ProcessID;
            threads = entry.cntThreads;
            break;
        }
    }
    ::CloseHandle(snapshot);
    if (!pid) return fwprintf(stderr, L"no process %ls\n", exeName.c_str()), 1;
    // Wine answers GetProcessHandleCount of another process with 0; the
    // system's process list carries the server's count.
    DWORD handles = 0;
    ULONG size = 1 << 20;
    std::string buffer(size, '\0');
    typedef NTSTATUS(NTAPI * Query)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    Query query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query && query(SystemProcessInformation, &buffer[0], size, &size) == 0) {
        for (size_t at = 0;;) {
            const auto* info = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(&buffer[at]);
            if (reinterpret_cast<ULONG_PTR>(info->UniqueProcessId) == pid) handles = info->HandleCount;
            if (!info->NextEntryOffset) break;
            at += info->NextEntryOffset;
        }
    }
    if (!handles) {
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (process) ::GetProcessHandleCount(process, &handles), ::CloseHandle(process);
    }
    wprintf(L"pid=%lu handles=%lu threads=%lu\n", pid, handles, threads);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return fwprintf(stderr, L"usage: bench_agent <command> <arguments>\n"), 2;
    const std::wstring command = argv[1];
    if (command == L"setup" && argc == 3) return Setup(argv[2]), 0;
    if (command == L"run" && argc == 4) return Run(argv[2], argv[3]);
    if (command == L"handles" && argc == 3) return Handles(argv[2]);
    return fwprintf(stderr, L"unknown command\n"), 2;
}
