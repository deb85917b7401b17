#pragma once
// Settings page "일반": log-on start, start-up search, alarm, product start,
// file list and the update server.
#include "shell/settingswindow/OptionPage.h"
#include "shell/settings/OptionValues.h"

class COptionGeneralDlg : public COptionPage {
public:
    explicit COptionGeneralDlg(HWND parent);
    void ShowValues(const COptionValues& values);
    void ReadControls(COptionValues& values) const;
};
