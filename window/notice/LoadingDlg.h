#pragma once
// The splash shown while the application's load routine runs on the
// dialog's own worker thread. The routine is called there with the
// show-warnings flag; when it returns, the thread posts WM_CLOSE and the
// dialog ends with IDOK. Enter and Escape do nothing: only the end of the
// routine closes it. Modal, on the user-interface thread; the destructor
// waits for the worker.
#include <functional>

#include "base/core/Thread.h"
#include "window/controls/AnimatedGif.h"
#include "window/controls/StyledLabel.h"
#include "window/notice/SkinnedDialog.h"

class CLoadingDlg : public CSkinnedDialog, public bcl::CThread {
public:
    using LoadRoutine = std::function<void(bool showWarnings)>;

    CLoadingDlg(bool showWarnings, HWND parent, LoadRoutine load);
    ~CLoadingDlg() override;

protected:
    BOOL OnInitDialog() override;
    void OnClose() override { EndDialog(IDOK); }
    void OnOK() override {}
    void OnCancel() override {}
    bool OnEnterKey() override { return true; }
    bool OnEscapeKey() override { return true; }
    void OnCloseButton() override {}
    DWORD Run() override;

private:
    bool m_showWarnings;
    LoadRoutine m_load;
    CStyledLabel m_label;
    CAnimatedGif m_animation;
};
