/*
 * Fills a two-column list view with the agent's update items, each shown as a shortened name with
 * the shell's small icon for that name and the item's type.
 */
#include "shell/run/UpdateFileViewDlg.h"

#include <commctrl.h>
#include <shellapi.h>

#include "window/res/resource.h"

CUpdateFileViewDlg::CUpdateFileViewDlg(IUpdateAgent* agent, HWND parent)
    : CSkinnedDialog(IDD_UPDATE_FILE_VIEW, parent), m_agent(agent) {}

std::wstring CUpdateFileViewDlg::RowText(const std::wstring& name) {
    // Drops the last four characters: "setup.exe" shows as "setup". A name of four characters or
    // fewer, such as "a.db", shows as an empty string.
    return name.size() > 4 ? name.substr(0, name.size() - 4) : std::wstring();
}

BOOL CUpdateFileViewDlg::OnInitDialog() {
    StyleTitle();
    LoadSkin(IDG_OPTION_SKIN);
    SkinCloseButton(L"취소");
    HWND list = GetItem(IDC_FILE_LIST);
    SHFILEINFOW info = {};
    // Asking about any path with SHGFI_SYSICONINDEX returns the system image list; the path serves
    // only as the query.
    HIMAGELIST large = reinterpret_cast<HIMAGELIST>(
        ::SHGetFileInfoW(L"C:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_LARGEICON));
    HIMAGELIST small = reinterpret_cast<HIMAGELIST>(
        ::SHGetFileInfoW(L"C:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    // The system's image lists are shared: the list view must not destroy them.
    ::SetWindowLongPtrW(list, GWL_STYLE, ::GetWindowLongPtrW(list, GWL_STYLE) | LVS_SHAREIMAGELISTS);
    ListView_SetImageList(list, large, LVSIL_NORMAL);
    ListView_SetImageList(list, small, LVSIL_SMALL);
    // Deletes column 0 until none are left, so the two columns below are always at indexes 0 and
    // 1.
    while (ListView_DeleteColumn(list, 0)) {
    }
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 250;
    column.pszText = const_cast<wchar_t*>(L"파일명");
    ListView_InsertColumn(list, 0, &column);
    column.cx = 80;
    column.pszText = const_cast<wchar_t*>(L"구분");
    ListView_InsertColumn(list, 1, &column);
    // Without an agent, the list keeps its columns and no rows.
    if (!m_agent) return TRUE;
    int row = 0;
    for (const UPDATE_ITEM_RECORD& item : m_agent->GetUpdateList()) {
        std::wstring text = RowText(item.Name);
        SHFILEINFOW icon = {};
        ::SHGetFileInfoW(item.Name, FILE_ATTRIBUTE_NORMAL, &icon, sizeof(icon),
                         SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
        LVITEMW entry = {};
        entry.mask = LVIF_TEXT | LVIF_IMAGE;
        entry.iItem = row;
        entry.pszText = &text[0];
        entry.iImage = icon.iIcon;
        const int at = ListView_InsertItem(list, &entry);
        std::wstring type = item.Type;
        // Copied because the text pointer the macro takes is not const.
        ListView_SetItemText(list, at, 1, &type[0]);
        ++row;
    }
    return TRUE;
}
