#pragma once
#include <windows.h>

#include <string>

namespace bcl {
class CThread;
}

// One report of the download thread, made on the heap by the reporting thread
// and handed to a manager's message thread, which deletes it.
class CDownloadEvent {
public:
    enum Type { kError = 0, kProgress = 1, kComplete = 2, kStopped = 3 };
    // Thread message that carries an event: wParam is the event's address, lParam 0.
    static const UINT kMessage = WM_USER + 1;

    explicit CDownloadEvent(int type) : type(type) {}
    static CDownloadEvent* MakeProgress(const std::wstring& filePath, DWORD done, DWORD total, int number,
                                        int count, const std::wstring& doneText, const std::wstring& totalText);
    static CDownloadEvent* MakeError(const std::wstring& text);

    // Posts the event to the thread's queue; the event is deleted when the post fails.
    static bool Post(bcl::CThread& thread, CDownloadEvent* event);

    int type;
    DWORD done = 0;           // progress: bytes done
    DWORD total = 0;          // progress: bytes to do, 0 when unknown
    std::wstring errorText;   // error
    std::wstring filePath;    // progress: the file being downloaded
    int number = 0;           // progress: number of the file, from 1
    int count = 0;            // progress: number of files
    std::wstring doneText;    // progress: done as text ("1.50KB")
    std::wstring totalText;   // progress: total as text
};
