#pragma once
// The settings window's questions in the updater's own dialogs: the notice
// box, the update agreement and the folder picker.
#include "shell/settingswindow/IOptionPrompts.h"

class COptionPrompts : public IOptionPrompts {
public:
    void ShowNotice(HWND parent, const std::wstring& text) override;
    bool AskAgreement(HWND parent) override;
    bool PickFolder(HWND parent, const std::wstring& initialFolder, const std::wstring& title,
                    std::wstring* folder) override;
};
