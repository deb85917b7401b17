#pragma once
// Settings page "데이터베이스": the backup interval before database updates.
#include "shell/settingswindow/OptionPage.h"
#include "shell/settings/OptionValues.h"

class COptionDatabaseDlg : public COptionPage {
public:
    explicit COptionDatabaseDlg(HWND parent);
    void ShowValues(const COptionValues& values);
    void ReadControls(COptionValues& values) const;
};
