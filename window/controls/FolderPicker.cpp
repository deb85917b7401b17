/*
 * Runs the shell's folder browser with a callback that receives the initial folder through the
 * browse record. The callback selects that folder on start and shows each selected folder's
 * file-system path as status text. Browse turns the chosen item list into a path and frees the
 * list with the shell allocator.
 */
#include "window/controls/FolderPicker.h"

#include "base/core/ComPtr.h"

int CALLBACK CFolderPicker::Callback(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
    if (message == BFFM_INITIALIZED) {
        const auto* folder = reinterpret_cast<const std::wstring*>(data);
        if (folder && !folder->empty()) {
            ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder->c_str()));
            // Once more after the dialog has filled its tree: Wine may select
            // the root again while it does. The text outlives the dialog.
            ::PostMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder->c_str()));
        }
    } else if (message == BFFM_SELCHANGED) {
        wchar_t path[MAX_PATH] = L"";
        // Items with no file-system path leave the status text as it was.
        if (::SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path))
            ::SendMessageW(dialog, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
    }
    return 0;
}

bool CFolderPicker::Browse(std::wstring& result) {
    result.clear();
    CComPtr<IMalloc> allocator;
    if (FAILED(::SHGetMalloc(allocator.Receive())) || !allocator) return false;
    wchar_t displayName[MAX_PATH] = L"";
    BROWSEINFOW info = {};
    info.hwndOwner = m_owner;
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = m_title.c_str();
    info.ulFlags = m_flags;
    info.lpfn = Callback;
    info.lParam = reinterpret_cast<LPARAM>(&m_initialFolder);
    info.iImage = m_image;
    PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info);
    if (chosen) {
        wchar_t path[MAX_PATH] = L"";
        if (::SHGetPathFromIDListW(chosen, path)) result = path;
        allocator->Free(chosen);
    }
    // Cancelling, or choosing an item with no file-system path, leaves the result empty and
    // returns false.
    return !result.empty();
}
