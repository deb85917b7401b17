// Test stand-in for the updater (copied as Velmora.exe by the tests).
// Environment:
//   VELMORA_STANDIN_LOG     file that gets one UTF-8 line per event:
//                           "start|<pid>|<show>|<command line>" (show: the start-up
//                           show state, -1 when none was given) and
//                           "patcher|<pid>|<exit code>" after the self-patcher ended
//   VELMORA_STANDIN_SIGNAL  named semaphore released after every line
//   VELMORA_STANDIN_PATCH   when set: start the self-patcher as the updater does
//                           ("Sandrel.exe <patch>&<token>", detached, waiting for it);
//                           cleared first, so a restarted stand-in does not patch again
//   VELMORA_STANDIN_QUIT    named event: keep running until it is set (at most 2 minutes)
#include <windows.h>

#include <string>
#include <vector>

#include "base/core/ScopedHandle.h"
#include "base/core/StringConvert.h"

namespace {

std::wstring Env(const wchar_t* name) {
    wchar_t buffer[4096];
    DWORD n = ::GetEnvironmentVariableW(name, buffer, 4096);
    return (n == 0 || n >= 4096) ? std::wstring() : std::wstring(buffer, n);
}

void Record(const std::wstring& line) {
    std::wstring path = Env(L"VELMORA_STANDIN_LOG");
    if (!path.empty()) {
        CScopedFileHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_ALWAYS, 0, nullptr));
        if (file) {
            const std::string bytes = ToUtf8(line) + "\n";
            DWORD written = 0;
            ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        }
    }
    std::wstring signal = Env(L"VELMORA_STANDIN_SIGNAL");
    if (!signal.empty()) {
        CScopedKernelHandle semaphore(::OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, signal.c_str()));
        if (semaphore) ::ReleaseSemaphore(semaphore.Get(), 1, nullptr);
    }
}

// The updater's token: the second "/"-separated piece of its command line.
std::wstring TokenOf(const std::wstring& commandLine) {
    std::vector<std::wstring> pieces;
    std::wstring piece;
    for (wchar_t c : commandLine) {
        if (c == L'/') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces.size() >= 2 ? pieces[1] : std::wstring();
}

void RunPatcher(const std::wstring& patch, const std::wstring& token) {
    std::wstring command = L"Sandrel.exe " + patch + L"&" + token;
    std::vector<wchar_t> buffer(command.begin(), command.end());
    buffer.push_back(L'\0');
    SECURITY_ATTRIBUTES process = {sizeof(process), nullptr, TRUE};
    SECURITY_ATTRIBUTES thread = {sizeof(thread), nullptr, FALSE};
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(nullptr, buffer.data(), &process, &thread, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                          &startup, &info)) {
        Record(L"patcher|" + std::to_wstring(::GetCurrentProcessId()) + L"|not started " +
               std::to_wstring(::GetLastError()));
        return;
    }
    ::CloseHandle(info.hThread);
    CScopedKernelHandle patcher(info.hProcess);
    ::WaitForSingleObject(patcher.Get(), 120000);
    DWORD code = 0;
    ::GetExitCodeProcess(patcher.Get(), &code);
    Record(L"patcher|" + std::to_wstring(::GetCurrentProcessId()) + L"|" + std::to_wstring(code));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    ::GetStartupInfoW(&startup);
    int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;
    const std::wstring commandLine = ::GetCommandLineW();
    Record(L"start|" + std::to_wstring(::GetCurrentProcessId()) + L"|" + std::to_wstring(show) + L"|" +
           commandLine);

    const std::wstring patch = Env(L"VELMORA_STANDIN_PATCH");
    if (!patch.empty()) {
        ::SetEnvironmentVariableW(L"VELMORA_STANDIN_PATCH", nullptr);
        RunPatcher(patch, TokenOf(commandLine));
    }
    const std::wstring quit = Env(L"VELMORA_STANDIN_QUIT");
    if (!quit.empty()) {
        CScopedKernelHandle event(::OpenEventW(SYNCHRONIZE, FALSE, quit.c_str()));
        if (event) ::WaitForSingleObject(event.Get(), 120000);
    }
    return 0;
}
