/*
 * Reads the updater's own command line for its arguments, the "auto" request and the token between
 * slashes, then checks the patch address and the token and builds the self-patcher's command line.
 * BuildCommandLine refuses through IsSafeAddress and IsSafeToken before it writes anything, so the
 * unquoted "address&token" argument keeps a single reading. RunAndWait then starts the built text
 * and waits on the calling thread while it dispatches that thread's messages.
 */
#include "shell/startup/SelfPatcherStart.h"

#include <vector>

#include "base/core/ScopedHandle.h"
#include "shell/settings/VelmoraIni.h"

namespace {
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring TrimBlanks(const std::wstring& text) {
    size_t first = 0, last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}
}  // namespace

std::wstring CSelfPatcherStart::ArgumentsOf(const std::wstring& commandLine) {
    size_t i = 0;
    while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
    if (i < commandLine.size() && commandLine[i] == L'"') {
        const size_t close = commandLine.find(L'"', i + 1);
        return close == std::wstring::npos ? std::wstring() : commandLine.substr(close + 1);
    }
    while (i < commandLine.size() && !IsBlank(commandLine[i])) ++i;
    return commandLine.substr(i);
}

bool CSelfPatcherStart::AsksForAuto(const std::wstring& commandLine) {
    // This is a plain substring search, so any argument that contains "auto", such as "autorun",
    // counts.
    return ArgumentsOf(commandLine).find(L"auto") != std::wstring::npos;
}

std::wstring CSelfPatcherStart::TokenOf(const std::wstring& commandLine) {
    const std::wstring arguments = ArgumentsOf(commandLine);
    const size_t slash = arguments.find(L'/');
    if (slash == std::wstring::npos) return std::wstring();
    const size_t next = arguments.find(L'/', slash + 1);
    // Example: the arguments " / abc /x" give " abc " between the slashes, trimmed to "abc". When
    // there is no second slash, the token runs to the end.
    return TrimBlanks(arguments.substr(slash + 1, next == std::wstring::npos ? std::wstring::npos : next - slash - 1));
}

bool CSelfPatcherStart::IsSafeToken(const std::wstring& token) {
    for (wchar_t c : token) {
        // Every character at or below the space is refused, which covers tabs and control
        // characters. An empty token has nothing to refuse and passes.
        if (c == L'&' || c == L'"' || c <= L' ') return false;
    }
    return true;
}

bool CSelfPatcherStart::IsSafeAddress(const std::wstring& address) {
    return !address.empty() && IsSafeToken(address) && CVelmoraIni::IsServerAddress(address);
}

bool CSelfPatcherStart::BuildCommandLine(const std::wstring& programFolder, const std::wstring& patchAddress,
                                         const std::wstring& token, std::wstring& commandLine) {
    if (!IsSafeAddress(patchAddress) || !IsSafeToken(token)) return false;
    std::wstring folder = programFolder;
    // Only one trailing backslash is dropped, so that the folder joins "\Sandrel.exe" with a
    // single separator.
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    commandLine = L"\"" + folder + L"\\Sandrel.exe\" " + patchAddress + L"&" + token;
    return true;
}

CSelfPatcherStart::Result CSelfPatcherStart::RunAndWait(const std::wstring& commandLine, DWORD limitMs) {
    // CreateProcessW may write into its command-line buffer, so it gets a writable copy that ends
    // in a null.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                          &startup, &info)) {
        return kNotStarted;
    }
    CScopedKernelHandle thread(info.hThread);
    CScopedKernelHandle process(info.hProcess);
    // With limitMs at 0, the first check returns kTimedOut before any wait.
    const ULONGLONG deadline = ::GetTickCount64() + limitMs;
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline) return kTimedOut;
        const HANDLE handle = process.Get();
        const DWORD wait = ::MsgWaitForMultipleObjects(1, &handle, FALSE, static_cast<DWORD>(deadline - now),
                                                       QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0) return kEnded;
        // WAIT_OBJECT_0 + 1 means input reached the queue. Any other result except a timeout is
        // reported as kEnded.
        if (wait != WAIT_OBJECT_0 + 1) return wait == WAIT_TIMEOUT ? kTimedOut : kEnded;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(message.wParam));
                return kQuit;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}
