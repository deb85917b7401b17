/*
 * Builds download-thread reports on the heap and passes them to a message thread's queue. The
 * receiving thread owns and deletes each event. Post deletes the event itself when the queue
 * refuses it, so an event that was never posted is not lost.
 */
#include "engine/transfer/DownloadEvent.h"

#include "base/core/Thread.h"

CDownloadEvent* CDownloadEvent::MakeProgress(const std::wstring& filePath, DWORD done, DWORD total, int number,
                                             int count, const std::wstring& doneText,
                                             const std::wstring& totalText) {
    CDownloadEvent* event = new CDownloadEvent(kProgress);
    event->filePath = filePath;
    event->done = done;
    event->total = total;
    event->number = number;
    event->count = count;
    event->doneText = doneText;
    event->totalText = totalText;
    return event;
}

CDownloadEvent* CDownloadEvent::MakeError(const std::wstring& text) {
    CDownloadEvent* event = new CDownloadEvent(kError);
    event->errorText = text;
    return event;
}

bool CDownloadEvent::Post(bcl::CThread& thread, CDownloadEvent* event) {
    if (!event) return false;
    // The event's address travels in wParam. From a successful post on, the event belongs to the
    // receiving thread.
    if (thread.PostThreadMessage(kMessage, reinterpret_cast<WPARAM>(event), 0)) return true;
    delete event;
    return false;
}
