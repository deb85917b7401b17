/*
 * Runs the readability check and the window picture inside the window's own process through the
 * hook library, then reads back the file that process writes in its program folder. RunProbe
 * deletes any old file, hooks the window's thread, posts the registered message and polls for the
 * file while pumping this thread's messages. CheckReadableInItsProcess turns the bytes into a
 * fault list; SaveWindowPictureInItsProcess moves the picture to the caller's path.
 */
#include "ReadabilityCheck.h"

#include "TestSupport.h"

namespace {

// Hooks the window's thread with the probe, posts the window the probe's
// message and waits for the file the probe writes; the file's bytes, empty
// when none came within the limit. `fault` names a probe that did not run.
std::string RunProbe(HWND window, const std::wstring& probeLibrary, const wchar_t* message, const std::wstring& file,
                     DWORD limitMs, std::string& fault) {
    ::DeleteFileW(file.c_str());
    // Loading the library here gives the module handle that SetWindowsHookExW needs to map it into
    // the window's thread.
    HMODULE library = ::LoadLibraryW(probeLibrary.c_str());
    if (!library) {
        fault = "the probe library " + testsupport::ToUtf8(probeLibrary) + " does not load";
        return std::string();
    }
    HOOKPROC proc =
        reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(::GetProcAddress(library, "ReadabilityProbeProc")));
    // The hook covers only the thread that owns the window; WH_GETMESSAGE runs the probe when that
    // thread takes the posted message off its queue.
    HHOOK hook = proc ? ::SetWindowsHookExW(WH_GETMESSAGE, proc, library, ::GetWindowThreadProcessId(window, nullptr))
                      : nullptr;
    std::string text;
    if (!hook) {
        fault = "the probe could not hook the window's thread";
    } else {
        ::PostMessageW(window, ::RegisterWindowMessageW(message), 0, 0);
        const ULONGLONG deadline = ::GetTickCount64() + limitMs;
        // The probe renames its ".part" file into place, so a non-empty read is a whole file;
        // pumping keeps this thread's own messages flowing while it waits.
        while ((text = testsupport::ReadFileBytes(file)).empty() && ::GetTickCount64() < deadline) {
            MSG pending;
            while (::PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&pending);
            ::Sleep(50);
        }
        ::UnhookWindowsHookEx(hook);
    }
    ::FreeLibrary(library);
    return text;
}

}  // namespace

std::vector<std::string> CheckReadableInItsProcess(HWND window, const std::wstring& probeLibrary,
                                                   const std::wstring& programFolder, DWORD limitMs) {
    std::string fault;
    std::string text = RunProbe(window, probeLibrary, kReadabilityProbeMessage,
                                programFolder + L"\\" + kReadabilityReportFile, limitMs, fault);
    if (!fault.empty()) return {fault};
    // A missing or cut report gives a single fault instead of a partial list.
    if (text.size() < 4 || text.compare(text.size() - 4, 4, "end\n") != 0) return {"the window's process gave no report"};
    std::vector<std::string> faults;
    text.resize(text.size() - 4);
    // With "x\ny\nend\n", trimming leaves "x\ny\n": the first pass gives "x" (newline at 1), the
    // second gives "y" (newline at 3), and start 4 ends the loop; a bare "end\n" gives no faults.
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        faults.push_back(text.substr(start, end - start));
    }
    return faults;
}

bool SaveWindowPictureInItsProcess(HWND window, const std::wstring& probeLibrary, const std::wstring& programFolder,
                                   const std::wstring& path, DWORD limitMs) {
    std::string fault;
    const std::wstring file = programFolder + L"\\" + kPictureProbeFile;
    // An empty result means either that the probe did not run or that the limit passed; the fault
    // text is dropped. MOVEFILE_COPY_ALLOWED lets the move cross volumes.
    if (RunProbe(window, probeLibrary, kPictureProbeMessage, file, limitMs, fault).empty()) return false;
    return ::MoveFileExW(file.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != FALSE;
}
