#pragma once
// The list of the new files an agent's search found (template 120): name
// without its last four characters, with the shell's small icon for it, and
// the item's type. The close button ends it with IDOK. Modal, on the
// user-interface thread.
#include <windows.h>

#include <string>

#include "agent/run/IUpdateAgent.h"
#include "window/notice/SkinnedDialog.h"

class CUpdateFileViewDlg : public CSkinnedDialog {
public:
    CUpdateFileViewDlg(IUpdateAgent* agent, HWND parent);

    // The text a row shows for an item's name.
    static std::wstring RowText(const std::wstring& name);

protected:
    BOOL OnInitDialog() override;
    void OnCloseButton() override { EndDialog(IDOK); }

private:
    IUpdateAgent* m_agent;
};
