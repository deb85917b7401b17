// The engine's side of the benchmark (bench/run.sh): each command does one
// piece of work with the engine, or with the bare platform call it is
// compared with, and prints "ms=<elapsed> peak_kb=<peak working set>".
//   download <url> <file>          the engine's download of one item
//   wininet <url> <file> [KiB]     a plain InternetReadFile loop, 64 KiB reads unless told
//   unzip <archive> <folder>       every entry of an archive, with the engine's reader
//   write <list> <folder>          a plain Win32 loop writing the same files (list:
//                                  "<relative path>\t<size>" lines, UTF-8), no inflating
//   check <server address> <folder> the file update manager's catalog check
//                                  (built as bench_check_phases.exe, with the
//                                  engine's phase timers, it also prints
//                                  "phases=<name>:<ms>,...")
//   msxml <catalog file>           a bare MSXML load and selectNodes of the entries
//   script <database> <script>     the script runner: connect and run the script
#include <windows.h>
#include <msxml2.h>
#include <psapi.h>
#include <wininet.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "base/core/ComPtr.h"
#include "base/core/ScopedHandle.h"
#include "base/core/StringConvert.h"
#include "engine/files/CheckPhaseScope.h"
#include "engine/transfer/DownloadItem.h"
#include "engine/transfer/DownloadListener.h"
#include "engine/transfer/DownloadThread.h"
#include "engine/scripts/IScriptRunner.h"
#include "engine/files/IUpdateManager.h"
#include "engine/files/UpdateManagerFactory.h"
#include "engine/transfer/ZipReader.h"

namespace {

// Reads the performance counter as milliseconds from an arbitrary origin, so only the difference
// of two calls means anything. For example, a frequency of 10,000,000 and a counter of 25,000,000
// give 2500.0.
double Now() {
    LARGE_INTEGER frequency, counter;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&counter);
    return counter.QuadPart * 1000.0 / frequency.QuadPart;
}

// Prints the time elapsed since start, the process's peak working set in KiB and count, then
// returns 0 so each command can end with its Report call. A command with nothing to count leaves
// count at -1, and the peak covers the whole process, including work done before start.
int Report(double start, long long count = -1) {
    const double ms = Now() - start;
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof(memory);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof(memory));
    wprintf(L"ms=%.1f peak_kb=%llu count=%lld\n", ms,
            static_cast<unsigned long long>(memory.PeakWorkingSetSize / 1024), count);
    return 0;
}

// The download thread's view of a manager, counting the progress it is given.
class CCountingListener : public IDownloadListener {
public:
    // The listener carries exactly one item, copied into m_items, and GetDownloadItems hands that
    // item to the download thread.
    explicit CCountingListener(const CDownloadItem& item) : m_items{item} {}
    void OnProgress(const std::wstring&, DWORD, DWORD, int, int, const std::wstring&, const std::wstring&) override {
        // Counts calls rather than bytes; Download reports this number as its count.
        ++progress;
    }
    // ok becomes true only here, and OnError leaves it false, so Download treats anything but a
    // completion as a failure.
    void OnComplete() override { ok = true; }
    void OnError(const std::wstring&) override {}
    // Never asks to cancel, so the download runs until it completes or fails.
    bool IsCancelled() override { return false; }
    void OnStop() override {}
    const std::vector<CDownloadItem>& GetDownloadItems() override { return m_items; }
    long long progress = 0;
    bool ok = false;

private:
    std::vector<CDownloadItem> m_items;
};

int Download(const std::wstring& url, const std::wstring& file) {
    const size_t slash = file.find_last_of(L'\\');
    // Splits the file at its last backslash into a folder and a name, and the name is passed for
    // both of the last two arguments.
    CDownloadItem item(url, file.substr(0, slash), file.substr(slash + 1), file.substr(slash + 1));
    CCountingListener listener(item);
    const double start = Now();
    // The listener's outcome is read as soon as this call returns, and the timing covers the whole
    // call.
    CDownloadThread::Download(&listener);
    if (!listener.ok) return fwprintf(stderr, L"download failed\n"), 1;
    return Report(start, listener.progress);
}

// Does the same transfer with no engine in between, and the count reported is the number of bytes
// read.
int PlainWinInet(const std::wstring& url, const std::wstring& file, size_t readKiB) {
    const double start = Now();
    // Uses the preconfigured proxy settings. INTERNET_FLAG_RELOAD makes each run fetch from the
    // server instead of the local cache, and INTERNET_FLAG_NO_CACHE_WRITE keeps the response out
    // of that cache.
    CScopedInternetHandle session(::InternetOpenW(L"bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    CScopedInternetHandle request(::InternetOpenUrlW(session.Get(), url.c_str(), nullptr, 0,
                                                     INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0));
    if (!request) return fwprintf(stderr, L"open failed %lu\n", ::GetLastError()), 1;
    CScopedFileHandle out(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    // readKiB comes from wmain as 64 by default or as a positive number given on the command line.
    // For example, 256 gives a 262,144-byte buffer, and reads of up to that size.
    std::vector<char> buffer(readKiB * 1024);
    long long total = 0;
    for (;;) {
        DWORD read = 0;
        // A failed read ends the command with 1 and no report.
        if (!::InternetReadFile(request.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read)) return 1;
        // InternetReadFile signals the end of the data as a success with zero bytes read.
        if (read == 0) break;
        DWORD written = 0;
        ::WriteFile(out.Get(), buffer.data(), read, &written, nullptr);
        total += read;
    }
    return Report(start, total);
}

// Opens the archive and extracts every entry into folder in index order. Opening is timed too, and
// the count is the number of entries.
int Unzip(const std::wstring& archive, const std::wstring& folder) {
    const double start = Now();
    CZipReader reader;
    reader.Open(archive);

    for (size_t i = 0; i < reader.GetCount(); ++i) reader.ExtractFile(i, folder);
    return Report(start, static_cast<long long>(reader.GetCount()));
}

// The platform's floor for unpacking: each folder made once, then per file
// create, write (64 KiB blocks), set the last-write time, close.
int PlainWrite(const std::wstring& list, const std::wstring& folder) {
    // The list is parsed before the timer starts, so only the writing is measured.
    std::vector<std::pair<std::wstring, unsigned long long>> files;
    FILE* in = _wfopen(list.c_str(), L"rb");
    if (!in) return fwprintf(stderr, L"cannot read %ls\n", list.c_str()), 1;
    char line[4096];
    while (fgets(line, sizeof(line), in)) {
        // Each line is split at its first tab, and lines without a tab are skipped. The size parse
        // stops at the first non-digit, so the line ending is ignored: "docs\a.txt<tab>150000\r\n"
        // gives the name "docs\a.txt" and the size 150000.
        char* tab = strchr(line, '\t');
        if (!tab) continue;
        *tab = 0;
        files.emplace_back(FromUtf8(line), _strtoui64(tab + 1, nullptr, 10));
    }
    fclose(in);
    // Every file gets the same filler bytes, because nothing is inflated.
    std::vector<char> block(65536, 'x');
    // One last-write time is computed once, outside the timing, and set on every file.
    FILETIME stamp = {};
    SYSTEMTIME when = {2024, 5, 0, 1, 10, 0, 0, 0};
    ::SystemTimeToFileTime(&when, &stamp);

    const double start = Now();
    // Records the directories already created, so each one is made only once across all files.
    std::set<std::wstring> made;
    for (const auto& file : files) {
        const std::wstring path = folder + L"\\" + file.first;
        // Scanning starts past folder and its separator, so folder itself is never created and
        // must already exist. For folder "C:\out" and entry "a\b\c.txt", this creates "C:\out\a"
        // and then "C:\out\a\b".
        for (size_t slash = path.find(L'\\', folder.size() + 1); slash != std::wstring::npos;
             slash = path.find(L'\\', slash + 1)) {
            if (made.insert(path.substr(0, slash)).second) ::CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
        }
        // CREATE_NEW fails when the file already exists, so the folder must not hold these files
        // yet, or the command stops with 1. The time stamp is set through this handle before it
        // closes at the end of the iteration.
        CScopedFileHandle out(
            ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out) return fwprintf(stderr, L"cannot create %ls\n", path.c_str()), 1;
        // Writes in blocks of at most 64 KiB, so 150000 bytes go as 65536, 65536 and 18928. A size
        // of 0 writes nothing and leaves an empty file.
        for (unsigned long long left = file.second; left;) {
            const DWORD n = static_cast<DWORD>(left < block.size() ? left : block.size());
            DWORD written = 0;
            if (!::WriteFile(out.Get(), block.data(), n, &written, nullptr) || written != n) return 1;
            left -= n;
        }
        ::SetFileTime(out.Get(), nullptr, nullptr, &stamp);
    }
    return Report(start, static_cast<long long>(files.size()));
}

// Times one catalog check, including the creation and destruction of the update manager, with COM
// initialized for the whole function.
int Check(const std::wstring& url, const std::wstring& folder) {
    CComInit com;
    const double start = Now();
#ifdef VELMORA_CHECK_PHASES
    CCheckPhaseScope::Reset();
#endif
    CUpdateManagerFactory factory;
    IUpdateManager* manager = nullptr;
    {
        CCheckPhaseScope phase(kPhaseSetUp);
        manager = factory.CreateInstance(url, folder);
    }
    const int found = manager->CheckUpdate();
    {
        CCheckPhaseScope phase(kPhaseSetUp);
        factory.DestroyInstance(&manager);
    }
    // The manager has already been destroyed by this point. A negative result is a failed check,
    // and zero or more is reported as the count.
    if (found < 0) return fwprintf(stderr, L"check failed\n"), 1;
#ifdef VELMORA_CHECK_PHASES
    {
        CCheckPhaseScope phase(kPhaseOther);  // charges the time up to here
    }
    // The phase list is printed without a newline, so Report's fields follow it on the same line.
    // Only the first entry has no leading comma.
    wprintf(L"phases=");
    for (int i = 0; i < kPhaseCount; ++i) {
        wprintf(L"%ls%ls:%.2f", i ? L"," : L"", CCheckPhaseScope::Name(i), CCheckPhaseScope::Times()[i]);
    }
    wprintf(L" ");
#endif
    return Report(start, found);
}

// Loads the catalog file with a bare DOM and counts the fileinfo nodes found under catalog.
int BareMsxml(const std::wstring& path) {
    CComInit com;
    const double start = Now();
    CComPtr<IXMLDOMDocument2> document;
    static const CLSID kDom40 = {0x88d969c0, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
    static const IID kDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
    if (FAILED(::CoCreateInstance(kDom40, nullptr, CLSCTX_INPROC_SERVER, kDocument2,
                                  reinterpret_cast<void**>(document.Receive())))) {
        return 1;
    }
    // Turning async off makes load return only after the whole document has been parsed.
    document->put_async(VARIANT_FALSE);
    VARIANT source;
    ::VariantInit(&source);
    source.vt = VT_BSTR;
    // The path goes in as a BSTR VARIANT, which VariantClear frees once the load is done.
    source.bstrVal = ::SysAllocString(path.c_str());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    document->load(source, &loaded);
    ::VariantClear(&source);
    if (!loaded) return fwprintf(stderr, L"load failed\n"), 1;
    CComPtr<IXMLDOMNodeList> nodes;
    BSTR xpath = ::SysAllocString(L"//catalog/fileinfo");
    document->selectNodes(xpath, nodes.Receive());
    ::SysFreeString(xpath);
    long length = 0;
    // If selectNodes gives no list, the count stays 0.
    if (nodes) nodes->get_length(&length);
    return Report(start, length);
}

int Script(const std::wstring& database, const std::wstring& script) {
    // The timing covers connecting, adding the script and running it.
    const double start = Now();
    IScriptRunner* runner =
        CreateScriptRunner(L"Driver=SQLite3;Database=" + database + L";SyncPragma=NORMAL;", L"", L"");
    if (!runner) return fwprintf(stderr, L"cannot connect\n"), 1;
    runner->AddScriptFile(script);
    const long result = runner->Start(nullptr);
    delete runner;
    // Start returning 1 means success. Any other value exits with 1, after the runner has already
    // been deleted.
    if (result != 1) return fwprintf(stderr, L"script failed\n"), 1;
    return Report(start);
}

}  // namespace

// Exit codes are 0 after a report, 1 when a command fails or throws, and 2 for too few arguments,
// an unknown command or a wrong argument count.
int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return fwprintf(stderr, L"usage: bench_engine <command> <arguments>\n"), 2;
    const std::wstring command = argv[1];
    try {
        if (command == L"download" && argc == 4) return Download(argv[2], argv[3]);
        if (command == L"wininet" && argc == 4) return PlainWinInet(argv[2], argv[3], 64);
        // A read size that _wtoi reads as 0 or less, non-numbers included, matches no command and
        // ends in "unknown command".
        if (command == L"wininet" && argc == 5 && _wtoi(argv[4]) > 0) return PlainWinInet(argv[2], argv[3], _wtoi(argv[4]));
        if (command == L"unzip" && argc == 4) return Unzip(argv[2], argv[3]);
        if (command == L"write" && argc == 4) return PlainWrite(argv[2], argv[3]);
        if (command == L"check" && argc == 4) return Check(argv[2], argv[3]);
        if (command == L"msxml" && argc == 3) return BareMsxml(argv[2]);
        if (command == L"script" && argc == 4) return Script(argv[2], argv[3]);
    } catch (...) {
        // Any exception that escapes a command becomes exit code 1.
        fwprintf(stderr, L"failed\n");
        return 1;
    }
    return fwprintf(stderr, L"unknown command\n"), 2;
}
