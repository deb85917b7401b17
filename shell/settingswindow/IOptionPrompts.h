#pragma once
// The small modal questions of the settings window: the notice box, the update
// agreement and the folder picker. Called on the user-interface thread.
#include <windows.h>

#include <string>

class IOptionPrompts {
public:
    virtual ~IOptionPrompts() = default;
    // The notice box with the caption "알림".
    virtual void ShowNotice(HWND parent, const std::wstring& text) = 0;
    // The update agreement; true when the user agrees.
    virtual bool AskAgreement(HWND parent) = 0;
    // The folder picker opened at the initial folder; true with the chosen folder.
    virtual bool PickFolder(HWND parent, const std::wstring& initialFolder, const std::wstring& title,
                            std::wstring* folder) = 0;
};
