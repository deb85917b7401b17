// The agent's side of the whole-run benchmark (bench/run.sh --only whole), and
// the idle measurement's view of a running process (--only idle).
//   setup <install folder>          the product's registry values of a client/server
//                                   installation in that folder (CS, the history pass phrase)
//   run <server address> <install folder>
//                                   one whole update run of the agent: Initialize, Search,
//                                   Update, Install, each waited for; prints
//                                   "ms=<elapsed> peak_kb=<peak working set> count=<items>
//                                    search_ms=... update_ms=... install_ms=..."
//   breakdown <base> <list> <folder>
//                                   where an archive's time goes, by step (see Breakdown)
//   handles <exe name>              handle and thread count of the running process of that
//                                   name: "pid=<id> handles=<n> threads=<n>"
// The program folder must hold the OstraDataService.wsdl of the data service.
#include <windows.h>
#include <winternl.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "agent/dataservice/HistorySettings.h"
#include "agent/dataservice/OstraDataAccessor.h"
#include "agent/dataservice/PayloadCrypt.h"
#include "base/net/SoapAccessor.h"
#include "base/core/PathFunctions.h"
#include "base/core/Thread.h"
#include "engine/transfer/DownloadEvent.h"
#include "engine/transfer/DownloadListener.h"
#include "engine/transfer/DownloadStatusCallback.h"
#include "engine/transfer/HttpDownloader.h"
#include "engine/transfer/TransferThreadPool.h"
#include "engine/transfer/UrlDownloader.h"

#include <wininet.h>
#include <fstream>
#include <vector>
#include "agent/run/UpdateAgentFactory.h"
#include "base/core/ComPtr.h"
#include "base/core/Exception.h"
#include "base/core/RegistryFunctions.h"
#include "base/core/SafeDelete.h"
#include "base/core/StringConvert.h"

using bcl::common::exception::CException;

namespace {

double Now();

// The listeners' reports with their times, and marks between the steps
// (initialized, searched, updated, install start and started, installed,
// deleted), written out when VELMORA_BENCH_TRACE names a file: where a run
// spends its time, per step and per item.
std::mutex g_traceLock;
std::wstring g_trace;
bool g_tracing = false;

void Trace(const wchar_t* step, const std::wstring& kind, const std::wstring& name, int percent) {
    if (!g_tracing) return;
    wchar_t line[64];
    swprintf(line, 64, L"%.3f\t%ls\t", Now(), step);
    std::lock_guard<std::mutex> lock(g_traceLock);
    g_trace += line + kind + L"\t" + name + L"\t" + std::to_wstring(percent) + L"\n";
}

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

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::wstring m_error;
};

class CSearchWaiter : public CWaiter, public IAgentSearchListener {
public:
    void OnStatus(const std::wstring& text) override { Trace(L"status", text, L"", 0); }
    void OnSearchComplete() override { End(); }
    void OnError(const std::wstring& text) override { End(L"error: " + text); }
};

class CUpdateWaiter : public CWaiter, public IAgentUpdateListener {
public:
    void OnDownloadProgress(const std::wstring& kind, const std::wstring&, const std::wstring& name, DWORD, DWORD,
                            int percent) override {
        Trace(L"update", kind, name, percent);
    }
    void OnDownloadEvent(int code, const std::wstring& text) override { Trace(L"event", text, L"", code); }
    void OnDownloadComplete() override { End(); }
    void OnDownloadError(const std::wstring& text) override { End(L"error: " + text); }
    void OnDownloadStopped() override { End(L"stopped"); }
};

class CInstallWaiter : public CWaiter, public IAgentInstallListener {
public:
    void OnInstallProgress(const std::wstring& kind, const std::wstring&, const std::wstring& name, DWORD, DWORD,
                           int percent) override {
        Trace(L"install", kind, name, percent);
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

void WriteTrace() {
    const DWORD size = ::GetEnvironmentVariableW(L"VELMORA_BENCH_TRACE", nullptr, 0);
    if (!size) return;
    std::wstring path(size, L'\0');
    path.resize(::GetEnvironmentVariableW(L"VELMORA_BENCH_TRACE", &path[0], size));
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) return;
    const std::string text = ToUtf8(g_trace);
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

int Run(const std::wstring& url, const std::wstring& install) {
    Setup(install);
    g_tracing = ::GetEnvironmentVariableW(L"VELMORA_BENCH_TRACE", nullptr, 0) != 0;
    const double start = Now();
    CUpdateAgentFactory factory;
    IUpdateAgent* agent = factory.CreateUpdateAgent(url);
    if (!agent) return 1;
    int result = 1;
    double searched = start, updated = start, installed = start;
    size_t items = 0;
    try {
        agent->Initialize();
        Trace(L"initialized", L"", L"", 0);
        CSearchWaiter search;
        if (agent->Search(&search) && search.Wait(L"search")) {
            searched = Now();
            Trace(L"searched", L"", L"", 0);
            items = agent->GetUpdateList().size();
            CUpdateWaiter update;
            if (agent->Update(&update) && update.Wait(L"update")) {
                updated = Now();
                Trace(L"updated", L"", L"", 0);
                CInstallWaiter install;
                Trace(L"install start", L"", L"", 0);
                if (!agent->Install(&install)) {
                    fwprintf(stderr, L"install: %ls\n", agent->GetExtraText().c_str());
                } else if (Trace(L"install started", L"", L"", 0), install.Wait(L"install")) {
                    installed = Now();
                    Trace(L"installed", L"", L"", 0);
                    result = 0;
                }
            }
        }
    } catch (const CException& e) {
        fwprintf(stderr, L"initialize: %ls\n", e.GetMessage().c_str());
    }
    SafeDelete(&agent);
    Trace(L"deleted", L"", L"", 0);
    WriteTrace();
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

// count history records of a script through the data service, each
// timed: "soap_ms=<total> first_ms=<first call>".
int Soap(const std::wstring& wsdl, int count) {
    CComInit com;
    IOstraDataAccessor* accessor = COstraDataAccessorFactory::CreateInstance(wsdl.c_str());
    if (!accessor) return fwprintf(stderr, L"no data service\n"), 1;
    const double start = Now();
    double first = 0;
    try {
        for (int i = 0; i < count; ++i) {
            accessor->SetUpgradeHistory3(L"C-9", L"015", L"S", L"XST2008010" + std::to_wstring(i % 10) + L".SQL");
            if (i == 0) first = Now() - start;
        }
    } catch (const CException& e) {
        fwprintf(stderr, L"soap: %ls\n", e.GetMessage().c_str());
        delete accessor;
        return 1;
    }
    const double ms = Now() - start;
    delete accessor;
    double t = Now();
    for (int i = 0; i < count; ++i) {
        ISoapAccessor* soap = CreateSoapAccessor();
        soap->Init(wsdl);
        delete soap;
    }
    const double init = (Now() - t) / count;
    t = Now();
    for (int i = 0; i < count; ++i) {
        std::wstring pass;
        CHistorySettings::LoadPassPhrase(&pass);
        const std::wstring container = CHistorySettings::LoadKeyContainer();
        CPayloadCrypt crypt(container.c_str());
        crypt.SetPassPhrase(pass.c_str());
        BSTR out = nullptr;
        crypt.EncryptEnvelope(L"abc\tdef\tghi", &out);
        ::SysFreeString(out);
    }
    const double envelope = (Now() - t) / count;
    t = Now();
    ISoapAccessor* soap = CreateSoapAccessor();
    soap->Init(wsdl);
    for (int i = 0; i < count; ++i) {
        VARIANT result;
        ::VariantInit(&result);
        soap->Call(L"GetCurrentTimeOfServer", &result);
        ::VariantClear(&result);
    }
    delete soap;
    const double call = (Now() - t) / count;
    wprintf(L"init_ms=%.2f envelope_ms=%.2f probe_call_ms=%.2f ", init, envelope, call);
    wprintf(L"soap_ms=%.1f first_ms=%.1f per_call_ms=%.2f\n", ms, first, ms / count);
    return 0;
}

// folder + "\\" + relative path, with backslashes, and the folders on the way
// made (from folder down, not from the root: the loops time this).
std::wstring WithFolders(const std::wstring& folder, const std::wstring& relative) {
    std::wstring path = folder + L"\\" + relative;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    for (size_t at = folder.size() + 1; (at = path.find(L'\\', at)) != std::wstring::npos; ++at)
        ::CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    return path;
}

// The non-empty lines of a list file.
std::vector<std::wstring> ReadNames(const std::wstring& list) {
    std::wifstream in(list.c_str());
    std::vector<std::wstring> names;
    for (std::wstring line; std::getline(in, line);)
        if (!line.empty()) names.push_back(line);
    return names;
}

// The host, port and path of the server's base address.
struct CBaseUrl {
    explicit CBaseUrl(const std::wstring& base) {
        parts.dwStructSize = sizeof(parts);
        parts.lpszHostName = host;
        parts.dwHostNameLength = 256;
        parts.lpszUrlPath = path;
        parts.dwUrlPathLength = 2048;
        ::InternetCrackUrlW(base.c_str(), 0, 0, &parts);
    }
    CBaseUrl(const CBaseUrl&) = delete;
    CBaseUrl& operator=(const CBaseUrl&) = delete;
    URL_COMPONENTSW parts = {};
    wchar_t host[256] = {};
    wchar_t path[2048] = {};
};

// Fetches the URLs listed in a file (one a line, relative to base) into the
// same relative paths below folder:
//   engine    each with the engine's downloader and its cache-entry removal
//   nocache   the same without the removal
//   plain     a plain WinINet loop: one session, one connection, 64 KiB reads
//   perfile   the plain loop with a session and connection of its own per file
//   perfilepart  that, writing each file as <name>.part and renaming it, as the engine does
//   mix       the files taken in turn by plain, perfile, perfilepart and nocache,
//             so that all four see the same load; prints each one's time per file
//             ("plain_ms=... perfile_ms=... perfilepart_ms=... nocache_ms=...")
// prints "fetch_ms=<elapsed> files=<n>".
int Fetch(const std::wstring& base, const std::wstring& list, const std::wstring& folder, const std::wstring& modeIn) {
    const std::vector<std::wstring> names = ReadNames(list);
    std::vector<char> buffer(64 * 1024);
    const double start = Now();
    HINTERNET session = nullptr, connection = nullptr;
    const CBaseUrl url(base);
    const URL_COMPONENTSW& parts = url.parts;
    const wchar_t* const host = url.host;
    const wchar_t* const path = url.path;
    const bool mix = modeIn == L"mix";
    const wchar_t* const mixModes[] = {L"plain", L"perfile", L"perfilepart", L"nocache"};
    double mixMs[4] = {};
    int mixN[4] = {};
    if (modeIn == L"plain" || mix) {
        session = ::InternetOpenW(L"bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        connection = ::InternetConnectW(session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    }
    int n = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        // mix: the four ways in turn, shifted by one every fourth file.
        const int way = static_cast<int>((i + i / 4) % 4);
        const std::wstring mode = mix ? std::wstring(mixModes[way]) : modeIn;
        const double fileFrom = Now();
        // Into the same folders as on the server: Wine's file creation slows
        // down with the number of files in one folder.
        const std::wstring target = WithFolders(folder, names[i]);
        // One GET on the connection into the file.
        auto get = [&](HINTERNET on, const std::wstring& into) {
            HINTERNET request = ::HttpOpenRequestW(on, L"GET", (std::wstring(path) + L"/" + names[i]).c_str(), nullptr,
                                                   nullptr, nullptr, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
            if (!request || !::HttpSendRequestW(request, nullptr, 0, nullptr, 0)) return false;
            HANDLE file = ::CreateFileW(into.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD read = 0, written = 0;
            while (::InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read) && read)
                ::WriteFile(file, buffer.data(), read, &written, nullptr);
            ::CloseHandle(file);
            ::InternetCloseHandle(request);
            return true;
        };
        if (mode == L"perfile" || mode == L"perfilepart") {
            HINTERNET s = ::InternetOpenW(L"bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
            HINTERNET c = ::InternetConnectW(s, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
            const std::wstring part = mode == L"perfile" ? target : target + L".part";
            if (!get(c, part)) return fwprintf(stderr, L"%ls failed\n", mode.c_str()), 1;
            if (mode != L"perfile") ::MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
            ::InternetCloseHandle(c);
            ::InternetCloseHandle(s);
        } else if (mode == L"plain") {
            if (!get(connection, target)) return fwprintf(stderr, L"plain failed\n"), 1;
        } else {
            CHttpDownloader downloader;
            const std::wstring url = base + L"/" + names[i];
            if (FAILED(downloader.Download(url, target, nullptr))) return fwprintf(stderr, L"engine failed\n"), 1;
            if (mode == L"engine") CHttpDownloader::RemoveCacheEntry(url);
        }
        ++n;
        mixMs[way] += Now() - fileFrom;
        ++mixN[way];
    }
    if (mix)
        for (int k = 0; k < 4; ++k)
            if (mixN[k]) wprintf(L"%ls_ms=%.2f ", mixModes[k], mixMs[k] / mixN[k]);
    if (connection) ::InternetCloseHandle(connection);
    if (session) ::InternetCloseHandle(session);
    wprintf(L"fetch_ms=%.1f files=%d per_file_ms=%.2f\n", Now() - start, n, (Now() - start) / n);
    return 0;
}

// A manager's message thread as the download thread reports to it: the
// progress reports become events posted to this thread, which frees them.
class CEventSink : public bcl::CThread, public IDownloadListener {
public:
    CEventSink() : m_ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
                   m_handled(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        Start();
        ::WaitForSingleObject(m_ready, 10000);
    }
    ~CEventSink() {
        PostThreadMessage(WM_QUIT, 0, 0);
        ::WaitForSingleObject(GetHandle(), 10000);
        ::CloseHandle(m_ready);
        ::CloseHandle(m_handled);
    }
    void OnProgress(const std::wstring& filePath, DWORD done, DWORD total, int number, int count,
                    const std::wstring& doneText, const std::wstring& totalText) override {
        ++posted;
        CDownloadEvent::Post(*this, CDownloadEvent::MakeProgress(filePath, done, total, number, count, doneText,
                                                                 totalText));
    }
    void OnComplete() override {}
    void OnError(const std::wstring&) override {}
    bool IsCancelled() override { return false; }
    void OnStop() override {}
    const std::vector<CDownloadItem>& GetDownloadItems() override { return m_items; }
    // One event there and handled: the time of a report's hand-over.
    double RoundTrip() {
        const double from = Now();
        CDownloadEvent* event = CDownloadEvent::MakeProgress(L"x", 1, 1, 1, 1, L"1", L"1");
        event->number = -1;
        if (!CDownloadEvent::Post(*this, event)) return 0;
        ::WaitForSingleObject(m_handled, 10000);
        return Now() - from;
    }
    int posted = 0;

protected:
    DWORD Run() override {
        MSG msg;
        ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        ::SetEvent(m_ready);
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.message != CDownloadEvent::kMessage) continue;
            CDownloadEvent* event = reinterpret_cast<CDownloadEvent*>(msg.wParam);
            const bool probe = event->number == -1;
            delete event;
            if (probe) ::SetEvent(m_handled);
        }
        return 0;
    }

private:
    HANDLE m_ready;
    HANDLE m_handled;
    std::vector<CDownloadItem> m_items;
};

// Times the reports of the engine's downloader: the first (the answer's
// headers) and the last (all written).
class CTimedProgress : public IHttpDownloadProgress {
public:
    bool OnHttpProgress(ULONGLONG, ULONGLONG) override {
        if (!reports++) first = Now();
        last = Now();
        return true;
    }
    int reports = 0;
    double first = 0, last = 0;
};

// Where the time of one archive goes, the files taken in turn (shifted by
// one every third file) by three ways, each timed by step:
//   loop    the plain loop with a session per file and a side file renamed:
//           open (session, connection), request (open, send, status),
//           body (side file, reads and writes, closed), rename, close (handles)
//   engine  the engine's downloader: to the headers' report, body (to the
//           last report), end (to its return: the transfer's end, the rename)
//   thread  the download thread's way with a manager's message thread: the
//           item's folder, the downloader, its reports as events, the cache
//           entry's removal
// and, beside every file, the pieces alone: a hand-over to a transfer thread
// and back, an event to the message thread and handled, the item's folder
// made again, the cache entry removed again.
// prints "<way>_<step>_ms=<mean per file> ..."
int Breakdown(const std::wstring& base, const std::wstring& list, const std::wstring& folder) {
    const std::vector<std::wstring> names = ReadNames(list);
    std::vector<char> buffer(64 * 1024);
    const CBaseUrl url(base);
    const URL_COMPONENTSW& parts = url.parts;
    const wchar_t* const host = url.host;
    const wchar_t* const path = url.path;
    CEventSink sink;
    HANDLE done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const char* const keys[] = {"loop_open", "loop_request", "loop_body", "loop_rename", "loop_close", "loop",
                                "engine_headers", "engine_body", "engine_end", "engine", "engine_reports",
                                "thread", "thread_events", "handover", "event", "folder", "cache"};
    const int kKeys = sizeof(keys) / sizeof(keys[0]);
    double sum[kKeys] = {};
    int n[3] = {};
    auto at = [&](const char* key) -> double& {
        for (int k = 0; k < kKeys; ++k)
            if (strcmp(keys[k], key) == 0) return sum[k];
        return sum[0];
    };
    for (size_t i = 0; i < names.size(); ++i) {
        const int way = static_cast<int>((i + i / 3) % 3);
        const std::wstring target = WithFolders(folder, names[i]);
        const std::wstring url = base + L"/" + names[i];
        double t0 = Now();
        if (way == 0) {
            HINTERNET s = ::InternetOpenW(L"bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
            HINTERNET c = ::InternetConnectW(s, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
            double t1 = Now();
            HINTERNET request = ::HttpOpenRequestW(c, L"GET", (std::wstring(path) + L"/" + names[i]).c_str(), nullptr,
                                                   nullptr, nullptr, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
            if (!request || !::HttpSendRequestW(request, nullptr, 0, nullptr, 0))
                return fwprintf(stderr, L"loop failed\n"), 1;
            DWORD status = 0, size = sizeof(status);
            ::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
            double t2 = Now();
            const std::wstring part = target + L".part";
            HANDLE file = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD read = 0, written = 0;
            while (::InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read) && read)
                ::WriteFile(file, buffer.data(), read, &written, nullptr);
            ::CloseHandle(file);
            double t3 = Now();
            ::MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
            double t4 = Now();
            ::InternetCloseHandle(request);
            ::InternetCloseHandle(c);
            ::InternetCloseHandle(s);
            double t5 = Now();
            at("loop_open") += t1 - t0;
            at("loop_request") += t2 - t1;
            at("loop_body") += t3 - t2;
            at("loop_rename") += t4 - t3;
            at("loop_close") += t5 - t4;
            at("loop") += t5 - t0;
        } else if (way == 1) {
            CHttpDownloader downloader;
            CTimedProgress progress;
            if (FAILED(downloader.Download(url, target, &progress))) return fwprintf(stderr, L"engine failed\n"), 1;
            const double t1 = Now();
            at("engine_headers") += progress.first - t0;
            at("engine_body") += progress.last - progress.first;
            at("engine_end") += t1 - progress.last;
            at("engine") += t1 - t0;
            at("engine_reports") += progress.reports;
        } else {
            std::wstring itemFolder = target.substr(0, target.rfind(L'\\'));
            const CDownloadItem item(url, itemFolder, L"", names[i]);
            const int before = sink.posted;
            CDownloadStatusCallback callback(&sink, item, static_cast<int>(i + 1), static_cast<int>(names.size()));
            try {
                CUrlDownloader::Download(item, &callback);
            } catch (...) {
                return fwprintf(stderr, L"thread's way failed\n"), 1;
            }
            at("thread") += Now() - t0;
            at("thread_events") += sink.posted - before;
            t0 = Now();
            CTransferThreadPool::Instance().Run([done] { ::SetEvent(done); });
            ::WaitForSingleObject(done, 10000);
            at("handover") += Now() - t0;
            at("event") += sink.RoundTrip();
            t0 = Now();
            CreateDirectoryPath(itemFolder);
            at("folder") += Now() - t0;
            t0 = Now();
            CHttpDownloader::RemoveCacheEntry(url);
            at("cache") += Now() - t0;
        }
        ++n[way];
    }
    ::CloseHandle(done);
    for (int k = 0; k < kKeys; ++k) {
        const int way = strncmp(keys[k], "loop", 4) == 0 ? 0 : strncmp(keys[k], "engine", 6) == 0 ? 1 : 2;
        const bool count = strstr(keys[k], "reports") || strstr(keys[k], "events");
        if (n[way]) wprintf(count ? L"%hs=%.2f " : L"%hs_ms=%.3f ", keys[k], sum[k] / n[way]);
    }
    wprintf(L"files=%d\n", static_cast<int>(names.size()));
    return 0;
}

// The plain Win32 loop writing files: each line of the list is
// "<relative path>\t<size>"; makes the folders and writes that many bytes.
// prints "write_ms=<elapsed> files=<n>".
int WriteFiles(const std::wstring& list, const std::wstring& folder) {
    std::wifstream in(list.c_str());
    std::vector<char> data(1 << 20, 'x');
    const double start = Now();
    int n = 0;
    for (std::wstring line; std::getline(in, line);) {
        const size_t tab = line.find(L'\t');
        if (tab == std::wstring::npos) continue;
        const std::wstring path = WithFolders(folder, line.substr(0, tab));
        const DWORD size = static_cast<DWORD>(_wtoi(line.c_str() + tab + 1));
        HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return fwprintf(stderr, L"cannot write %ls\n", path.c_str()), 1;
        DWORD written = 0;
        ::WriteFile(file, data.data(), size, &written, nullptr);
        ::CloseHandle(file);
        ++n;
    }
    wprintf(L"write_ms=%.1f files=%d\n", Now() - start, n);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return fwprintf(stderr, L"usage: bench_agent <command> <arguments>\n"), 2;
    const std::wstring command = argv[1];
    if (command == L"setup" && argc == 3) return Setup(argv[2]), 0;
    if (command == L"run" && argc == 4) return Run(argv[2], argv[3]);
    if (command == L"handles" && argc == 3) return Handles(argv[2]);
    if (command == L"fetch" && argc == 6) return Fetch(argv[2], argv[3], argv[4], argv[5]);
    if (command == L"breakdown" && argc == 5) return Breakdown(argv[2], argv[3], argv[4]);
    if (command == L"write" && argc == 4) return WriteFiles(argv[2], argv[3]);
    if (command == L"soap" && argc == 4) return Soap(argv[2], _wtoi(argv[3]));
    return fwprintf(stderr, L"unknown command\n"), 2;
}
