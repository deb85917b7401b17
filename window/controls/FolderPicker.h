#pragma once
// The platform's folder browser: only file-system folders, with the chosen
// folder's path as status text, opening at an initial folder. Modal on the
// calling (user-interface) thread, which must have COM initialised.
#include <windows.h>
#include <shlobj.h>

#include <string>

class CFolderPicker {
public:
    static constexpr UINT kDefaultFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;

    explicit CFolderPicker(HWND owner = nullptr, const std::wstring& initialFolder = L"",
                           const std::wstring& title = L"", UINT flags = kDefaultFlags)
        : m_owner(owner), m_initialFolder(initialFolder), m_title(title), m_flags(flags) {}

    // Empties the result, shows the browser; true when a folder was chosen.
    bool Browse(std::wstring& result);

private:
    static int CALLBACK Callback(HWND dialog, UINT message, LPARAM lParam, LPARAM data);

    HWND m_owner;
    std::wstring m_initialFolder;
    std::wstring m_title;
    int m_image = 0;
    UINT m_flags;
};
