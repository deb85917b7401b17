#pragma once
#include <windows.h>

#include <string>

#include "base/core/ScopedHandle.h"
#include "engine/files/UpdateDownloadListener.h"

class IUpdateManager;

// Downloads and installs the listed files without a window, for a self-patcher
// whose progress dialog cannot be shown (no display). Run blocks the calling
// thread until the download has ended and, when it completed, the files are
// installed. The listener operations run on the manager's message thread.
// The manager is not owned and must outlive the object.
class CHeadlessPatch : public IUpdateDownloadListener {
public:
    explicit CHeadlessPatch(IUpdateManager* manager);
    CHeadlessPatch(const CHeadlessPatch&) = delete;
    CHeadlessPatch& operator=(const CHeadlessPatch&) = delete;

    // IDOK when the download completed (and the installation ran), IDCANCEL
    // when it failed, stopped or could not start.
    INT_PTR Run();

    void OnFileDownloadComplete() override;
    void OnFileDownloadError(const std::wstring& text) override;
    void OnFileDownloadStopped() override;

private:
    void End(INT_PTR result);

    IUpdateManager* m_manager;
    CScopedKernelHandle m_ended;
    INT_PTR m_result = IDCANCEL;
};
