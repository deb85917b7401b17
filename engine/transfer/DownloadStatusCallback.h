#pragma once
#include <windows.h>

#include <string>

#include "engine/transfer/DownloadItem.h"
#include "engine/transfer/HttpDownloader.h"

class IDownloadListener;

// Progress of one file of a download, made on the stack of the downloading
// thread. With an owner it forwards the reports to the owner and aborts the
// transfer once the owner says it is cancelled; without one it reports
// nothing and never aborts. The owner is asked whether it is cancelled at
// every report and, while no data arrives, about ten times a second. Reports
// are coalesced to a few tens a second: the first one of the file and one
// with all its bytes always reach the owner, and one held back goes out when
// the data pauses (Finish sends the last one held back when the length was
// not announced).
class CDownloadStatusCallback : public IHttpDownloadProgress {
public:
    CDownloadStatusCallback(IDownloadListener* owner, const CDownloadItem& item, int number, int count);

    bool OnHttpProgress(ULONGLONG done, ULONGLONG total) override;
    // True (and the callback aborted) once the owner says it is cancelled.
    // Asked while no data arrives, it also gives the owner a report that was
    // held back, once its time has come.
    bool IsCancelled() override;
    // True once a report found the owner cancelled.
    bool IsAborted() const { return m_aborted; }
    // After a completed transfer: gives the owner the last report if it was held back.
    void Finish();

    // "1023", "1.50KB", "3.00MB", "1.00GB".
    static std::wstring FormatSize(unsigned long value);

private:
    IDownloadListener* m_owner;
    CDownloadItem m_item;
    int m_number;
    int m_count;
    bool m_aborted = false;
    bool m_reported = false;  // a report reached the owner
    DWORD m_reportedAt = 0;   // tick of the last report given
    bool m_held = false;      // a report was held back since then
    ULONGLONG m_heldDone = 0;
    ULONGLONG m_heldTotal = 0;

    bool OwnerCancelled();
    void Report(ULONGLONG done, ULONGLONG total);
};
