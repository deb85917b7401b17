/*
 * Implements the settings window's questions with modal dialogs, each created on the stack and
 * gone when the call returns.
 */
#include "shell/settingswindow/OptionPrompts.h"

#include "window/controls/FolderPicker.h"
#include "window/notice/LicenseViewDlg.h"
#include "window/notice/MsgBoxDlg.h"

void COptionPrompts::ShowNotice(HWND parent, const std::wstring& text) {
    CMsgBoxDlg box(text, parent);
    box.DoModal();
}

bool COptionPrompts::AskAgreement(HWND parent) {
    CLicenseViewDlg agreement(parent);
    return agreement.DoModal() == IDOK;
}

bool COptionPrompts::PickFolder(HWND parent, const std::wstring& initialFolder, const std::wstring& title,
                                std::wstring* folder) {
    // Without an output string the picker is never opened and the answer is false.
    if (!folder) return false;
    CFolderPicker picker(parent, initialFolder, title);
    return picker.Browse(*folder);
}
