/*
 * Connects C++ dialog objects to the system dialog manager. DialogProc stores the object as a
 * window property at WM_INITDIALOG and sends every message through Dispatch. Dispatch reflects
 * child messages back to the child, hands owner-drawn menu items to the menu, and routes commands
 * to the virtual handlers before falling back to OnMessage. Answer puts the result in
 * DWLP_MSGRESULT. A per-thread WH_MSGFILTER hook, counted across dialog objects, passes
 * dialog-loop messages to PreTranslateMessage. It is installed before the window is created and
 * released after DialogBoxParamW returns (modal) or at WM_NCDESTROY (modeless).
 */
#include "window/dialog/DialogBase.h"

#include "window/dialog/WindowFunctions.h"

#include <vector>

namespace {

// FromHandle reads the object pointer stored on the dialog window under this property.
const wchar_t kObjectProperty[] = L"Velmora.DialogObject";
HINSTANCE g_resourceModule = nullptr;
// One message filter per thread while any dialog of this class is open on it.
thread_local HHOOK t_filterHook = nullptr;
// Number of dialog objects holding the hook on this thread; the hook is installed at 0→1 and
// removed at 1→0.
thread_local int t_filterUsers = 0;

// For these messages the dialog procedure's return value is itself the answer, for example the
// brush of a colour message, rather than a flag with the result in DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) {
    switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG:
        return true;
    default:
        return false;
    }
}

}  // namespace

CDialogBase::CDialogBase(UINT templateId, HWND parent) : m_templateId(templateId), m_parent(parent) {}

CDialogBase::~CDialogBase() {
    // Destroying the window sends WM_NCDESTROY, which already unhooks; the second check covers a
    // window that was never created or failed.
    if (m_hwnd && !m_modal) ::DestroyWindow(m_hwnd);
    if (m_hooked) UnhookThread();
}

void CDialogBase::SetResourceModule(HINSTANCE module) { g_resourceModule = module; }

HINSTANCE CDialogBase::GetResourceModule() {
    return g_resourceModule ? g_resourceModule : ::GetModuleHandleW(nullptr);
}

CDialogBase* CDialogBase::FromHandle(HWND window) {
    return window ? static_cast<CDialogBase*>(::GetPropW(window, kObjectProperty)) : nullptr;
}

INT_PTR CDialogBase::DoModal() {
    m_modal = true;
    // Hooked before DialogBoxParamW so that messages in its loop already pass PreTranslateMessage.
    HookThread();
    const INT_PTR result = ::DialogBoxParamW(GetResourceModule(), MAKEINTRESOURCEW(m_templateId), m_parent,
                                             &CDialogBase::DialogProc, reinterpret_cast<LPARAM>(this));
    UnhookThread();
    m_modal = false;
    return result;
}

bool CDialogBase::Create() {
    if (m_hwnd) return false;
    m_modal = false;
    HookThread();
    HWND window = ::CreateDialogParamW(GetResourceModule(), MAKEINTRESOURCEW(m_templateId), m_parent,
                                       &CDialogBase::DialogProc, reinterpret_cast<LPARAM>(this));
    if (!window) {
        // Keeps the thread's hook count balanced when creation fails; on success the hook stays
        // until WM_NCDESTROY.
        UnhookThread();
        return false;
    }
    return true;
}

void CDialogBase::EndDialog(INT_PTR result) {
    if (!m_hwnd) return;
    // A modal dialog must end through EndDialog so that DialogBoxParamW's loop returns the result.
    if (m_modal) {
        ::EndDialog(m_hwnd, result);
    } else {
        ::DestroyWindow(m_hwnd);
    }
}

void CDialogBase::DestroyWindow() {
    if (!m_hwnd) return;
    if (m_modal) {
        ::EndDialog(m_hwnd, IDCANCEL);
    } else {
        ::DestroyWindow(m_hwnd);
    }
}

std::wstring CDialogBase::GetItemText(int id) const {
    return GetWindowTextString(GetItem(id));
}

void CDialogBase::SetItemText(int id, const std::wstring& text) const { ::SetDlgItemTextW(m_hwnd, id, text.c_str()); }

bool CDialogBase::OnCommand(WORD, WORD, HWND) { return false; }

bool CDialogBase::OnMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

bool CDialogBase::PreTranslateMessage(MSG* message) {
    // The relay sees each message first, even one that Enter or Escape handling then eats.
    if (m_relay) m_relay->RelayEvent(*message);
    if (message->message == WM_KEYDOWN) {
        if (message->wParam == VK_RETURN) return OnEnterKey();
        if (message->wParam == VK_ESCAPE) return OnEscapeKey();
    }
    return false;
}

void CDialogBase::HookThread() {
    if (m_hooked) return;
    // Post-increment: only the first user on the thread installs the hook.
    if (t_filterUsers++ == 0) {
        t_filterHook = ::SetWindowsHookExW(WH_MSGFILTER, &CDialogBase::MessageFilterProc, nullptr,
                                           ::GetCurrentThreadId());
    }
    m_hooked = true;
}

void CDialogBase::UnhookThread() {
    if (!m_hooked) return;
    m_hooked = false;
    // m_hooked is cleared first, so a second call does not decrement the count again.
    if (--t_filterUsers == 0 && t_filterHook) {
        ::UnhookWindowsHookEx(t_filterHook);
        t_filterHook = nullptr;
    }
}

LRESULT CALLBACK CDialogBase::MessageFilterProc(int code, WPARAM wParam, LPARAM lParam) {
    // The root ancestor maps a message for a child control to its dialog. Returning TRUE keeps the
    // dialog manager from processing the message, and no exception may unwind through the system
    // callback.
    if (code == MSGF_DIALOGBOX) {
        MSG* message = reinterpret_cast<MSG*>(lParam);
        if (message && message->hwnd) {
            CDialogBase* dialog = FromHandle(::GetAncestor(message->hwnd, GA_ROOT));
            try {
                if (dialog && dialog->PreTranslateMessage(message)) return TRUE;
            } catch (...) {
                ::OutputDebugStringW(L"CDialogBase: exception in PreTranslateMessage\n");
            }
        }
    }
    return ::CallNextHookEx(t_filterHook, code, wParam, lParam);
}

INT_PTR CALLBACK CDialogBase::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialogBase* self = nullptr;
    // The object pointer arrives as lParam of the create call. Messages before WM_INITDIALOG find
    // no property and return FALSE, which leaves them to the dialog manager.
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CDialogBase*>(lParam);
        self->m_hwnd = window;
        ::SetPropW(window, kObjectProperty, self);
    } else {
        self = FromHandle(window);
    }
    if (!self) return FALSE;
    INT_PTR answer = FALSE;
    try {
        answer = self->Dispatch(message, wParam, lParam);
    } catch (...) {
        // nothing may unwind through the dialog manager
        ::OutputDebugStringW(L"CDialogBase: exception in a dialog handler\n");
        answer = FALSE;
    }
    // Runs after Dispatch so that OnDestroy has already run. Clearing m_hwnd keeps the destructor
    // and EndDialog from touching a dead handle; a modal dialog unhooks in DoModal instead.
    if (message == WM_NCDESTROY) {
        ::RemovePropW(window, kObjectProperty);
        self->m_hwnd = nullptr;
        if (!self->m_modal) self->UnhookThread();
    }
    return answer;
}

bool CDialogBase::Reflect(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) const {
    // Only descendants of the dialog are asked. A zero answer means the child did not handle the
    // message, and dispatch continues.
    if (!child || child == m_hwnd || !::IsChild(m_hwnd, child)) return false;
    result = ::SendMessageW(child, kReflectedMessageBase + message, wParam, lParam);
    return result != 0;
}

INT_PTR CDialogBase::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    bool handled = false;
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        // Colour answers are brushes and are returned as they are, without Answer.
        if (Reflect(reinterpret_cast<HWND>(lParam), message, wParam, lParam, result)) return result;
        break;
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->CtlType == ODT_MENU) {
            if (m_menu && m_menu->DrawItem(item)) return Answer(TRUE);
        } else if (Reflect(item->hwndItem, message, wParam, lParam, result)) {
            return Answer(TRUE);
        }
        break;
    }
    case WM_MEASUREITEM: {
        MEASUREITEMSTRUCT* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (item->CtlType == ODT_MENU) {
            if (m_menu && m_menu->MeasureItem(item)) return Answer(TRUE);
        } else if (Reflect(GetItem(static_cast<int>(item->CtlID)), message, wParam, lParam, result)) {
            return Answer(TRUE);
        }
        break;
    }
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        // A handled notification skips OnMessage but still goes through Answer, because WM_NOTIFY
        // results travel in DWLP_MSGRESULT.
        if (Reflect(header->hwndFrom, message, wParam, lParam, result)) handled = true;
        break;
    }
    case WM_COMMAND: {
        HWND control = reinterpret_cast<HWND>(lParam);
        // A command the control handled itself never reaches OnOK, OnCancel or OnCommand.
        if (control && Reflect(control, message, wParam, lParam, result)) return Answer(0);
        const WORD id = LOWORD(wParam);
        if (id == IDOK) {
            OnOK();
            return TRUE;
        }
        if (id == IDCANCEL) {
            OnCancel();
            return TRUE;
        }
        if (OnCommand(id, HIWORD(wParam), control)) return TRUE;
        break;
    }
    case WM_CLOSE:
        OnClose();
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        break;
    default:
        break;
    }
    if (!handled) handled = OnMessage(message, wParam, lParam, result);
    if (!handled) return FALSE;
    // Example: WM_CTLCOLORDLG handled in OnMessage returns its brush directly, while a handled
    // WM_SETCURSOR stores its result and returns TRUE.
    if (AnswersDirectly(message)) return static_cast<INT_PTR>(result);
    return Answer(result);
}

INT_PTR CDialogBase::Answer(LRESULT result) {
    if (m_hwnd) ::SetWindowLongPtrW(m_hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}
