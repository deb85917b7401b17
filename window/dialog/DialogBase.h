#pragma once
// Dialogs over the plain dialog manager (DialogBoxParamW, CreateDialogParamW).
// A derived dialog overrides the handlers it needs. Lives on the
// user-interface thread that shows it; the object must outlive its window.
//
// - WM_INITDIALOG calls OnInitDialog (what a window does when it is created).
// - Owner-draw, colour and notification messages of a child are first sent
//   back to the child as kReflectedMessageBase + message
//   (window/ReflectedMessage.h); a non-zero answer is the dialog's answer.
// - WM_MEASUREITEM and WM_DRAWITEM of menu items go to the owner-drawn menu
//   set with SetOwnerDrawMenu.
// - Every message for the dialog and its children passes PreTranslateMessage
//   before the dialog manager: the message relay (tooltip) sees it, and Enter
//   and Escape go to OnEnterKey and OnEscapeKey, which decide per dialog.
// - The IDOK and IDCANCEL commands call OnOK and OnCancel, WM_CLOSE calls
//   OnClose; by default they end the dialog with IDOK, IDCANCEL, IDCANCEL.
#include <windows.h>

#include <string>

#include "window/ReflectedMessage.h"
#include "window/dialog/MessageRelay.h"
#include "window/dialog/OwnerDrawMenu.h"

class CDialogBase {
public:
    CDialogBase(UINT templateId, HWND parent);
    virtual ~CDialogBase();
    CDialogBase(const CDialogBase&) = delete;
    CDialogBase& operator=(const CDialogBase&) = delete;

    // Runs the dialog modally; the value given to EndDialog, or -1 when the
    // template cannot be loaded.
    INT_PTR DoModal();
    // Creates the dialog without a loop of its own (shown when the template
    // says WS_VISIBLE); false when it cannot be created.
    bool Create();
    // Ends a modal dialog with the result, or destroys a modeless one.
    void EndDialog(INT_PTR result);
    void DestroyWindow();

    HWND GetHwnd() const { return m_hwnd; }
    HWND GetParentWindow() const { return m_parent; }
    HWND GetItem(int id) const { return ::GetDlgItem(m_hwnd, id); }
    std::wstring GetItemText(int id) const;
    void SetItemText(int id, const std::wstring& text) const;
    UINT GetTemplateId() const { return m_templateId; }
    bool IsModal() const { return m_modal; }

    // Attaches a control object (anything with SubclassDlgItem(id, parent))
    // to the child with the id; false when it cannot.
    template <typename Control>
    bool SubclassItem(Control& control, int id) {
        return control.SubclassDlgItem(id, m_hwnd);
    }

    // Not owned; null to stop. The menu must outlive its tracking.
    void SetOwnerDrawMenu(IOwnerDrawMenu* menu) { m_menu = menu; }
    // Not owned; null to stop.
    void SetMessageRelay(IMessageRelay* relay) { m_relay = relay; }

    // The dialog object of a window shown through this class, or null.
    static CDialogBase* FromHandle(HWND window);
    // Module whose templates the dialogs use (default: the program file).
    static void SetResourceModule(HINSTANCE module);
    static HINSTANCE GetResourceModule();

protected:
    // True: the system sets the focus to the first control.
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    virtual void OnClose() { OnCancel(); }
    // Before the dialog manager turns the key into IDOK or IDCANCEL: true
    // when the dialog handled the key (the dialog manager then never sees it).
    virtual bool OnEnterKey() { return false; }
    virtual bool OnEscapeKey() { return false; }
    // Other commands; true when handled.
    virtual bool OnCommand(WORD id, WORD code, HWND control);
    // Every other message; true when handled, with its result.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // Called on WM_DESTROY.
    virtual void OnDestroy() {}
    // Every message for the dialog and its children; true: eaten.
    virtual bool PreTranslateMessage(MSG* message);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK MessageFilterProc(int code, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    // A handled message's result for the sender.
    INT_PTR Answer(LRESULT result);
    bool Reflect(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) const;
    void HookThread();
    void UnhookThread();

    UINT m_templateId;
    HWND m_parent;
    HWND m_hwnd = nullptr;
    bool m_modal = false;
    bool m_hooked = false;
    IOwnerDrawMenu* m_menu = nullptr;
    IMessageRelay* m_relay = nullptr;
};
