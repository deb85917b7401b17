// Test-only hook library: a global CBT hook that notes every dialog window a
// process creates. The hook runs inside the process that makes the window;
// processes that carry VELMORA_STANDIN_LOG in their environment append
// "window|<pid>|<program file name>" to that file.
#include <windows.h>

#include <string>

#include "base/core/ScopedHandle.h"
#include "base/core/StringConvert.h"

namespace {

std::wstring Env(const wchar_t* name) {
    wchar_t buffer[1024];
    DWORD n = ::GetEnvironmentVariableW(name, buffer, 1024);
    return (n == 0 || n >= 1024) ? std::wstring() : std::wstring(buffer, n);
}

void NoteDialog() {
    const std::wstring log = Env(L"VELMORA_STANDIN_LOG");
    if (log.empty()) return;
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring program = path;
    program = program.substr(program.find_last_of(L"\\/") + 1);
    const std::string bytes =
        ToUtf8(L"window|" + std::to_wstring(::GetCurrentProcessId()) + L"|" + program + L"\n");
    CScopedFileHandle file(::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_ALWAYS, 0, nullptr));
    if (!file) return;
    DWORD written = 0;
    ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK WindowWatchProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        wchar_t className[64] = {};
        ::GetClassNameW(reinterpret_cast<HWND>(wParam), className, 64);
        const CBT_CREATEWNDW* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        const bool topLevel = !create || !create->lpcs || !(create->lpcs->style & WS_CHILD);
        if (topLevel && ::lstrcmpW(className, L"#32770") == 0) NoteDialog();
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
