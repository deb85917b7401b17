#include "shell/crash/ExceptionDlg.h"

#include <windowsx.h>

#include <cwchar>
#include <vector>

namespace {

const wchar_t kBodyText[] =
    L"시스템의 예기치 않은 상황으로 인하여 프로그램이 종료되었습니다.\r\n"
    L"[ 확인 ] 버튼을 누르시면 Tarvex 업데이터가 다시 시작됩니다.";
const int kDragStrip = 25;  // pixels at the top that move the window

// An in-memory dialog template.
class CTemplateWriter {
public:
    void Dialog(DWORD style, DWORD exStyle, WORD items, short cx, short cy, const wchar_t* font, WORD points) {
        DLGTEMPLATE head = {style, exStyle, items, 0, 0, cx, cy};
        Raw(&head, sizeof(head));
        Word(0);  // no menu
        Word(0);  // the standard class
        Text(L"");
        Word(points);
        Text(font);
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom, const wchar_t* text) {
        Align();
        DLGITEMTEMPLATE item = {style | WS_CHILD | WS_VISIBLE, 0, x, y, cx, cy, id};
        Raw(&item, sizeof(item));
        Word(0xFFFF);
        Word(atom);
        Text(text);
        Word(0);  // no creation data
    }
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

private:
    void Raw(const void* data, size_t bytes) {
        const WORD* w = static_cast<const WORD*>(data);
        m_words.insert(m_words.end(), w, w + bytes / sizeof(WORD));
    }
    void Word(WORD w) { m_words.push_back(w); }
    void Text(const wchar_t* text) {
        for (; *text; ++text) m_words.push_back(static_cast<WORD>(*text));
        m_words.push_back(0);
    }
    void Align() {
        if (m_words.size() % 2) m_words.push_back(0);
    }
    std::vector<WORD> m_words;
};

}  // namespace

INT_PTR CExceptionDlg::DoModal(HWND parent) {
    CTemplateWriter t;
    t.Dialog(WS_POPUP | WS_BORDER | DS_MODALFRAME | DS_SETFONT | DS_CENTER, WS_EX_TOPMOST, 4, 280, 96,
             L"MS Shell Dlg", 9);
    t.Item(SS_LEFT | SS_NOPREFIX, 8, 5, 230, 10, kTitleId, 0x0082, L"Exception 발생");
    t.Item(BS_PUSHBUTTON, 258, 3, 16, 12, kCloseId, 0x0080, L"X");
    t.Item(SS_LEFT | SS_NOPREFIX, 8, 28, 264, 36, kBodyId, 0x0082, kBodyText);
    t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 115, 72, 50, 16, IDOK, 0x0080, L"확인");
    m_countdown = 10;
    return ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), t.Get(), parent, DialogProc,
                                     reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CExceptionDlg::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    CExceptionDlg* self = reinterpret_cast<CExceptionDlg*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        self = reinterpret_cast<CExceptionDlg*>(lParam);
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        self->m_dialog = dialog;
        return self->OnInitDialog();
    case WM_TIMER:
        if (self && wParam == kTimerId) self->OnTimer();
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            ::KillTimer(dialog, kTimerId);
            ::EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
        case kCloseId:
            ::KillTimer(dialog, kTimerId);
            ::EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    case WM_NCHITTEST: {
        POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ScreenToClient(dialog, &at);
        if (at.y >= 0 && at.y < kDragStrip) {
            ::SetWindowLongPtrW(dialog, DWLP_MSGRESULT, HTCAPTION);
            return TRUE;
        }
        break;
    }
    }
    return FALSE;
}

BOOL CExceptionDlg::OnInitDialog() {
    ::SetForegroundWindow(m_dialog);
    ::SetTimer(m_dialog, kTimerId, 1000, nullptr);
    return TRUE;
}

void CExceptionDlg::OnTimer() {
    if (m_countdown == 0) {
        ::KillTimer(m_dialog, kTimerId);
        ::EndDialog(m_dialog, IDOK);
        return;
    }
    wchar_t title[64];
    swprintf(title, 64, L"업데이터 자동 시작 %d초 남음", m_countdown);
    ::SetDlgItemTextW(m_dialog, kTitleId, title);
    --m_countdown;
}
