#pragma once
// Runs a script inside a dialog's modal loop, once its OnInitDialog is done.
#include <windows.h>

#include <functional>
#include <utility>

const UINT kRunScript = WM_APP + 77;
const UINT_PTR kScriptTimer = 0x5C;

template <typename Dialog>
class CDriven : public Dialog {
public:
    template <typename... Args>
    explicit CDriven(std::function<void(CDriven&)> script, Args&&... args)
        : Dialog(std::forward<Args>(args)...), m_script(std::move(script)) {}

    // Makes the dialog run the script again at the next turn of its loop.
    void Again() { ::PostMessageW(this->GetHwnd(), kRunScript, 0, 0); }
    // The same once the loop has been idle (the dialog is shown by then).
    void AgainLater() { ::SetTimer(this->GetHwnd(), kScriptTimer, 20, nullptr); }
    void Click(int id) {
        ::SendMessageW(this->GetHwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(this->GetItem(id)));
    }
    void Key(WPARAM key) { ::PostMessageW(this->GetItem(IDOK) ? this->GetItem(IDOK) : this->GetHwnd(), WM_KEYDOWN, key, 0); }
    int turn = 0;

protected:
    BOOL OnInitDialog() override {
        const BOOL answer = Dialog::OnInitDialog();
        Again();
        return answer;
    }
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        if (message == WM_TIMER && wParam == kScriptTimer) ::KillTimer(this->GetHwnd(), kScriptTimer);
        if (message == kRunScript || (message == WM_TIMER && wParam == kScriptTimer)) {
            m_script(*this);
            ++turn;
            return true;
        }
        return Dialog::OnMessage(message, wParam, lParam, result);
    }

private:
    std::function<void(CDriven&)> m_script;
};

inline SIZE WindowSize(HWND window) {
    RECT r;
    ::GetWindowRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}
