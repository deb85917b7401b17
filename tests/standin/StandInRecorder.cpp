#include "StandInRecorder.h"

#include "TestSupport.h"
#include "base/core/PathFunctions.h"

namespace testsupport {

namespace {
// Keeps the object names distinct when one process creates several recorders; each one gets a new
// number.
unsigned g_instance = 0;
}

CStandInRecorder::CStandInRecorder(const std::wstring& logFolder) {
    m_log = logFolder + L"\\standin.log";
    // For example, process 4242 creating its second recorder gets the suffix "4242_2".
    const std::wstring suffix =
        std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++g_instance);
    const std::wstring signal = L"VelmoraStandInSignal_" + suffix;
    const std::wstring quit = L"VelmoraStandInQuit_" + suffix;
    // Starts at 0 with a maximum of 1000, so at most 1000 recorded lines can be pending before a
    // wait consumes them.
    m_signal.Reset(::CreateSemaphoreW(nullptr, 0, 1000, signal.c_str()));
    m_quit.Reset(::CreateEventW(nullptr, TRUE, FALSE, quit.c_str()));
    ::SetEnvironmentVariableW(L"VELMORA_STANDIN_LOG", m_log.c_str());
    ::SetEnvironmentVariableW(L"VELMORA_STANDIN_SIGNAL", signal.c_str());
    ::SetEnvironmentVariableW(L"VELMORA_STANDIN_QUIT", quit.c_str());
}

CStandInRecorder::~CStandInRecorder() {
    Quit();
    if (m_hook) ::UnhookWindowsHookEx(m_hook);
    ::SetEnvironmentVariableW(L"VELMORA_STANDIN_LOG", nullptr);
    ::SetEnvironmentVariableW(L"VELMORA_STANDIN_SIGNAL", nullptr);
    ::SetEnvironmentVariableW(L"VELMORA_STANDIN_QUIT", nullptr);
    ::SetEnvironmentVariableW(L"VELMORA_STANDIN_PATCH", nullptr);
}

// All waits share one deadline. With a 5000 ms timeout and the first line arriving after 3000 ms,
// the second wait gets 2000 ms. Unsigned tick subtraction stays correct across a tick-count wrap.
bool CStandInRecorder::WaitForLines(int count, DWORD timeoutMs) {
    const DWORD start = ::GetTickCount();
    for (int i = 0; i < count; ++i) {
        DWORD spent = ::GetTickCount() - start;
        // Past the deadline a zero wait still takes a count that is already there.
        DWORD left = spent >= timeoutMs ? 0 : timeoutMs - spent;
        if (::WaitForSingleObject(m_signal.Get(), left) != WAIT_OBJECT_0) return false;
    }
    return true;
}

std::vector<std::wstring> CStandInRecorder::Lines() const {
    // A missing log reads as empty and gives no lines.
    std::wstring text = FromUtf8(ReadFileBytes(m_log));
    std::vector<std::wstring> lines;
    size_t from = 0;
    while (from < text.size()) {
        // A trailing newline adds no empty last line: "a\nb\n" gives "a" and "b".
        size_t end = text.find(L'\n', from);
        if (end == std::wstring::npos) end = text.size();
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

std::vector<CStandInRecorder::Start> CStandInRecorder::Starts() const {
    std::vector<Start> starts;
    for (const std::wstring& line : Lines()) {
        // Splits only at the first two bars after the prefix, so "start|12|-1|x|y" gives pid 12,
        // show -1 and command line "x|y".
        if (line.compare(0, 6, L"start|") != 0) continue;
        size_t a = line.find(L'|', 6);
        size_t b = line.find(L'|', a + 1);
        // Lines without both bars are skipped.
        if (a == std::wstring::npos || b == std::wstring::npos) continue;
        Start s;
        s.pid = static_cast<DWORD>(std::stoul(line.substr(6, a - 6)));
        s.show = std::stoi(line.substr(a + 1, b - a - 1));
        s.commandLine = line.substr(b + 1);
        starts.push_back(s);
    }
    return starts;
}

void CStandInRecorder::Quit() { ::SetEvent(m_quit.Get()); }

void CStandInRecorder::SetPatchAddress(const std::wstring& patch) {
    ::SetEnvironmentVariableW(L"VELMORA_STANDIN_PATCH", patch.empty() ? nullptr : patch.c_str());
}

bool CStandInRecorder::WatchDialogs() {
    // Calling this again keeps the existing hook.
    if (m_hook) return true;
    // The library is loaded once and kept loaded for the hook's lifetime.
    if (!m_watch) m_watch.Reset(::LoadLibraryW((BinFolder() + L"\\velmora_windowwatch.dll").c_str()));
    if (!m_watch) return false;
    auto proc =
        reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(::GetProcAddress(m_watch.Get(), "WindowWatchProc")));
    // Thread id 0 makes the hook global, which needs the procedure to live in a loaded DLL.
    if (proc) m_hook = ::SetWindowsHookExW(WH_CBT, proc, m_watch.Get(), 0);
    return m_hook != nullptr;
}

std::vector<std::wstring> CStandInRecorder::DialogPrograms() const {
    std::vector<std::wstring> programs;
    for (const std::wstring& line : Lines()) {
        if (line.compare(0, 7, L"window|") != 0) continue;
        // Skips the pid field; everything after the second bar is the program name.
        size_t at = line.find(L'|', 7);
        if (at != std::wstring::npos) programs.push_back(line.substr(at + 1));
    }
    return programs;
}

bool CopyFileTo(const std::wstring& from, const std::wstring& to) {
    return ::CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

std::wstring BinFolder() { return GetModuleFolder(); }

HANDLE StartProcess(const std::wstring& commandLine, const std::wstring& folder) {
    // CreateProcessW may write into the command line, so it gets a writable, null-terminated copy.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        return nullptr;
    }
    ::CloseHandle(info.hThread);
    return info.hProcess;
}

bool RunProcess(const std::wstring& commandLine, const std::wstring& folder, DWORD timeoutMs, DWORD* exitCode) {
    // The scoped handle closes the process handle on every return path.
    CScopedKernelHandle process(StartProcess(commandLine, folder));
    if (!process) return false;
    bool ended = ::WaitForSingleObject(process.Get(), timeoutMs) == WAIT_OBJECT_0;
    if (ended && exitCode) ::GetExitCodeProcess(process.Get(), exitCode);
    // On time-out the process is ended with code 1 and exitCode is left untouched.
    if (!ended) ::TerminateProcess(process.Get(), 1);
    return ended;
}

}  // namespace testsupport
