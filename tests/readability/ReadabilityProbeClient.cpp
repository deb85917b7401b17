#include "ReadabilityCheck.h"

#include "TestSupport.h"

std::vector<std::string> CheckReadableInItsProcess(HWND window, const std::wstring& probeLibrary,
                                                   const std::wstring& programFolder, DWORD limitMs) {
    const std::wstring report = programFolder + L"\\" + kReadabilityReportFile;
    ::DeleteFileW(report.c_str());
    HMODULE library = ::LoadLibraryW(probeLibrary.c_str());
    if (!library) return {"the probe library " + testsupport::ToUtf8(probeLibrary) + " does not load"};
    HOOKPROC proc =
        reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(::GetProcAddress(library, "ReadabilityProbeProc")));
    HHOOK hook = proc ? ::SetWindowsHookExW(WH_GETMESSAGE, proc, library, ::GetWindowThreadProcessId(window, nullptr))
                      : nullptr;
    std::vector<std::string> faults;
    if (!hook) {
        faults.push_back("the probe could not hook the window's thread");
    } else {
        ::PostMessageW(window, ::RegisterWindowMessageW(kReadabilityProbeMessage), 0, 0);
        std::string text;
        const ULONGLONG deadline = ::GetTickCount64() + limitMs;
        while ((text = testsupport::ReadFileBytes(report)).empty() && ::GetTickCount64() < deadline) {
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
            ::Sleep(50);
        }
        ::UnhookWindowsHookEx(hook);
        if (text.size() < 4 || text.compare(text.size() - 4, 4, "end\n") != 0) {
            faults.push_back("the window's process gave no report");
        } else {
            text.resize(text.size() - 4);
            for (size_t start = 0, end; start < text.size(); start = end + 1) {
                end = text.find('\n', start);
                faults.push_back(text.substr(start, end - start));
            }
        }
    }
    ::FreeLibrary(library);
    return faults;
}
