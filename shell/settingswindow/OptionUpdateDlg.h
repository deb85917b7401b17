/*
 * Declares the update-settings page. It exchanges COptionValues with its controls through
 * ShowValues and ReadControls, asks IOptionPrompts for agreement when automatic update is picked,
 * and draws an extra frame.
 */
#pragma once
// Settings page "업데이트": automatic download and install with its schedule,
// or notice only.
#include "shell/settingswindow/OptionPage.h"
#include "shell/settings/OptionValues.h"

class IOptionPrompts;

class COptionUpdateDlg : public COptionPage {
public:
    COptionUpdateDlg(HWND parent, IOptionPrompts& prompts);
    void ShowValues(const COptionValues& values);
    void ReadControls(COptionValues& values) const;
    bool HasAutoChoice() const;

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    void PaintExtra(HDC dc) override;

private:
    void OnAutoUpdate();
    void OnNotifyOnly();
    void EnableSchedule(bool on);
    void SelectRow(int id, int row) const;
    int SelectedRow(int id) const;

    IOptionPrompts& m_prompts;
};
