/*
 * Tests CDialogBase by running the IDD_MSGBOX template with a subclass whose script runs inside
 * the dialog's own message loop. OnInitDialog posts kRunScript, so the script starts once the
 * dialog exists and is dispatching messages, and scripts end the dialog by posting kEnd with the
 * wanted result. The overrides count Enter and Escape keys, record commands and messages, and
 * answer WM_CTLCOLORSTATIC with a gray brush, so a test can tell the dialog's answer from a
 * child's reflected one. Other tests cover owner-drawn menu items, a message relay that sees child
 * messages, and a modeless dialog.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "window/dialog/DialogBase.h"
#include "window/res/resource.h"

namespace {

const UINT kRunScript = WM_APP + 1;
// Ends the dialog from inside its loop, after the messages the script posted earlier.
const UINT kEnd = WM_APP + 2;  // wParam: the result

// A notice-box template driven by a script that runs inside its modal loop.
class CScriptedDialog : public CDialogBase {
public:
    explicit CScriptedDialog(std::function<void(CScriptedDialog&)> script, UINT id = IDD_MSGBOX)
        : CDialogBase(id, nullptr), m_script(std::move(script)) {}

    bool eatEnter = false;
    bool eatEscape = false;
    int enterKeys = 0;
    int escapeKeys = 0;
    std::vector<WORD> commands;
    std::vector<UINT> seen;

protected:
    // Posting rather than calling lets creation finish and the message loop start before the
    // script runs.
    BOOL OnInitDialog() override {
        ::PostMessageW(GetHwnd(), kRunScript, 0, 0);
        return TRUE;
    }
    bool OnEnterKey() override {
        ++enterKeys;
        // Returning true consumes the key, so it neither closes the dialog nor reaches the default
        // handling.
        return eatEnter;
    }
    bool OnEscapeKey() override {
        ++escapeKeys;
        return eatEscape;
    }
    bool OnCommand(WORD id, WORD, HWND) override {
        commands.push_back(id);
        // Returning true marks every command handled, so none falls through to default closing.
        return true;
    }
    bool OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) override {
        // Every message reaching OnMessage is recorded, in order.
        seen.push_back(message);
        if (message == kRunScript) {
            m_script(*this);
            return true;
        }
        if (message == kEnd) {
            EndDialog(static_cast<INT_PTR>(wParam));
            return true;
        }
        if (message == WM_CTLCOLORSTATIC) {
            // The dialog's own answer, used whenever no child answered the reflected message.
            result = reinterpret_cast<LRESULT>(::GetStockObject(GRAY_BRUSH));
            return true;
        }
        return false;
    }

private:
    std::function<void(CScriptedDialog&)> m_script;
};

// A child that answers the reflected messages listed in its table.
struct Reflector {
    std::vector<UINT> answered;  // reflected messages it answers non-zero
    std::vector<UINT> received;
    LRESULT brush = 0;
};

// Messages in [kReflectedMessageBase, kReflectedMessageBase + WM_USER) are reflected: the original
// id is recovered and recorded, a listed message is answered (with the brush for
// WM_CTLCOLORSTATIC, TRUE otherwise), and any other returns 0 so the dialog handles it. All other
// messages go to DefSubclassProc.
LRESULT CALLBACK ReflectorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    Reflector* r = reinterpret_cast<Reflector*>(data);
    if (message >= kReflectedMessageBase && message < kReflectedMessageBase + WM_USER) {
        const UINT original = message - kReflectedMessageBase;
        r->received.push_back(original);
        for (UINT a : r->answered) {
            if (a == original) return original == WM_CTLCOLORSTATIC ? r->brush : TRUE;
        }
        return 0;
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}

bool Contains(const std::vector<UINT>& list, UINT value) {
    for (UINT v : list) {
        if (v == value) return true;
    }
    return false;
}

}  // namespace

TEST(DialogBaseTest, RunsModallyFromTheTemplateAndEndsWithTheGivenResult) {
    std::wstring caption, title;
    LONG_PTR style = 0;
    CDialogBase* found = nullptr;
    CScriptedDialog dialog([&](CScriptedDialog& d) {
        wchar_t text[64] = {};
        ::GetWindowTextW(d.GetHwnd(), text, 64);
        caption = text;
        title = d.GetItemText(IDC_TITLE);
        style = ::GetWindowLongPtrW(d.GetHwnd(), GWL_STYLE);
        found = CDialogBase::FromHandle(d.GetHwnd());
        ::PostMessageW(d.GetHwnd(), kEnd, 42, 0);
    });
    // The 42 posted with kEnd comes back as the DoModal result.
    EXPECT_EQ(42, dialog.DoModal());
    EXPECT_EQ(L"알림창", caption);  // found by its title
    EXPECT_EQ(L"알림창", title);
    // The template's window has no caption bar, although it has caption text.
    EXPECT_EQ(0, style & WS_CAPTION);
    EXPECT_EQ(&dialog, found);
    // The handle is cleared once the modal loop ends.
    EXPECT_EQ(nullptr, dialog.GetHwnd());
}

TEST(DialogBaseTest, EnterAndEscapeAreDecidedByTheDialog) {
    struct Case {
        WPARAM key;
        bool eat;
        // The key is posted to the OK button: uneaten, Escape ends with IDCANCEL and Enter with
        // IDOK; eaten, only kEnd's 7 ends the dialog.
        INT_PTR result;  // kEnd follows with 7: a key the dialog ate does not end it
    } cases[] = {
        {VK_ESCAPE, false, IDCANCEL},
        {VK_RETURN, false, IDOK},
        {VK_ESCAPE, true, 7},
        {VK_RETURN, true, 7},
    };
    for (const Case& c : cases) {
        CScriptedDialog dialog([&](CScriptedDialog& d) {
            ::PostMessageW(d.GetItem(IDOK), WM_KEYDOWN, c.key, 0);
            ::PostMessageW(d.GetHwnd(), kEnd, 7, 0);
        });
        dialog.eatEnter = dialog.eatEscape = c.eat;
        EXPECT_EQ(c.result, dialog.DoModal()) << c.key << " " << c.eat;
        // Each key reaches only its own hook, exactly once.
        EXPECT_EQ(c.key == VK_RETURN ? 1 : 0, dialog.enterKeys);
        EXPECT_EQ(c.key == VK_ESCAPE ? 1 : 0, dialog.escapeKeys);
    }
}

TEST(DialogBaseTest, CloseMessageCancels) {
    CScriptedDialog dialog([](CScriptedDialog& d) { ::PostMessageW(d.GetHwnd(), WM_CLOSE, 0, 0); });
    // WM_CLOSE ends the modal dialog with IDCANCEL.
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
}

TEST(DialogBaseTest, ChildMessagesAreReflectedToTheChildFirst) {
    HBRUSH own = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    Reflector answering, silent;
    // Only this child answers; the other receives the reflected messages but returns 0 for each.
    answering.answered = {WM_CTLCOLORSTATIC, WM_COMMAND, WM_DRAWITEM};
    answering.brush = reinterpret_cast<LRESULT>(own);
    LRESULT answeredBrush = 0, silentBrush = 0, drawAnswered = 0, drawSilent = 0;
    CScriptedDialog dialog([&](CScriptedDialog& d) {
        HWND text = d.GetItem(IDC_TEXT);
        HWND title = d.GetItem(IDC_TITLE);
        ::SetWindowSubclass(text, &ReflectorProc, 1, reinterpret_cast<DWORD_PTR>(&answering));
        ::SetWindowSubclass(title, &ReflectorProc, 1, reinterpret_cast<DWORD_PTR>(&silent));
        HDC dc = ::GetDC(d.GetHwnd());
        answeredBrush = ::SendMessageW(d.GetHwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(text));
        silentBrush = ::SendMessageW(d.GetHwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                     reinterpret_cast<LPARAM>(title));
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_STATIC;
        item.CtlID = IDC_TEXT;
        item.hwndItem = text;
        item.hDC = dc;
        drawAnswered = ::SendMessageW(d.GetHwnd(), WM_DRAWITEM, IDC_TEXT, reinterpret_cast<LPARAM>(&item));
        item.CtlID = IDC_TITLE;
        item.hwndItem = title;
        drawSilent = ::SendMessageW(d.GetHwnd(), WM_DRAWITEM, IDC_TITLE, reinterpret_cast<LPARAM>(&item));
        ::ReleaseDC(d.GetHwnd(), dc);
        // a notification the child handles itself never reaches the dialog
        ::SendMessageW(d.GetHwnd(), WM_COMMAND, MAKEWPARAM(IDC_TEXT, STN_CLICKED), reinterpret_cast<LPARAM>(text));
        ::SendMessageW(d.GetHwnd(), WM_COMMAND, MAKEWPARAM(IDC_TITLE, STN_CLICKED), reinterpret_cast<LPARAM>(title));
        ::RemoveWindowSubclass(text, &ReflectorProc, 1);
        ::RemoveWindowSubclass(title, &ReflectorProc, 1);
        ::PostMessageW(d.GetHwnd(), kEnd, IDOK, 0);
    });
    ASSERT_EQ(IDOK, dialog.DoModal());
    // The answering child's brush wins over the dialog's gray brush.
    EXPECT_EQ(reinterpret_cast<LRESULT>(own), answeredBrush);
    EXPECT_EQ(reinterpret_cast<LRESULT>(::GetStockObject(GRAY_BRUSH)), silentBrush);  // the dialog's own answer
    EXPECT_TRUE(Contains(silent.received, WM_CTLCOLORSTATIC));
    EXPECT_EQ(TRUE, drawAnswered);
    // The silent child falls through, and the dialog does not report the draw as handled.
    EXPECT_EQ(FALSE, drawSilent);
    EXPECT_TRUE(Contains(silent.received, WM_DRAWITEM));
    // The command the answering child consumed never reaches OnCommand; only the silent child's
    // does.
    EXPECT_EQ(std::vector<WORD>{IDC_TITLE}, dialog.commands);
}

namespace {

// Kills its own timer first so it fires once, then closes whatever menu is showing.
void CALLBACK EndMenuSoon(HWND window, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(window, id);
    ::EndMenu();
}

// Ends the menu once an item has been drawn.
class CRecordingMenu : public IOwnerDrawMenu {
public:
    HWND owner = nullptr;
    bool MeasureItem(MEASUREITEMSTRUCT* item) override {
        measured.push_back(item->itemID);
        // Every item reports a fixed 80×20 size.
        item->itemWidth = 80;
        item->itemHeight = 20;
        return true;
    }
    bool DrawItem(const DRAWITEMSTRUCT* item) override {
        drawn.push_back(item->itemID);
        ::FillRect(item->hDC, &item->rcItem, static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH)));
        ::SetTimer(owner, 98, 10, &EndMenuSoon);
        return true;
    }
    std::vector<UINT> measured, drawn;
};

class CRecordingRelay : public IMessageRelay {
public:
    void RelayEvent(const MSG& message) override {
        // Records the target window of each mouse move the relay is given.
        if (message.message == WM_MOUSEMOVE) mouseMoves.push_back(message.hwnd);
    }
    std::vector<HWND> mouseMoves;
};

}  // namespace

TEST(DialogBaseTest, MenuItemsAreMeasuredAndDrawnByTheMenuObject) {
    CRecordingMenu menu;
    CScriptedDialog dialog([&](CScriptedDialog& d) {
        HMENU popup = ::CreatePopupMenu();
        ::AppendMenuW(popup, MF_OWNERDRAW, 32775, reinterpret_cast<LPCWSTR>(&menu));
        ::AppendMenuW(popup, MF_OWNERDRAW, 32773, reinterpret_cast<LPCWSTR>(&menu));
        d.SetOwnerDrawMenu(&menu);
        menu.owner = d.GetHwnd();
        ::SetForegroundWindow(d.GetHwnd());
        ::SetTimer(d.GetHwnd(), 99, 10000, &EndMenuSoon);  // a menu that never draws still ends
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, 10, 10, 0, d.GetHwnd(), nullptr);
        // The pointer is cleared while the menu object is still alive.
        d.SetOwnerDrawMenu(nullptr);
        ::DestroyMenu(popup);
        ::PostMessageW(d.GetHwnd(), kEnd, IDOK, 0);
    });
    ASSERT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(Contains(menu.measured, 32775));
    EXPECT_TRUE(Contains(menu.measured, 32773));
    EXPECT_TRUE(Contains(menu.drawn, 32775));
}

TEST(DialogBaseTest, TheMessageRelaySeesMessagesOfTheChildren) {
    CRecordingRelay relay;
    HWND text = nullptr;
    CScriptedDialog dialog([&](CScriptedDialog& d) {
        d.SetMessageRelay(&relay);
        text = d.GetItem(IDC_TEXT);
        ::PostMessageW(text, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        ::PostMessageW(d.GetHwnd(), kEnd, IDOK, 0);
    });
    ASSERT_EQ(IDOK, dialog.DoModal());
    // Exactly one move, the one posted to the child, reached the relay.
    ASSERT_EQ(1u, relay.mouseMoves.size());
    EXPECT_EQ(text, relay.mouseMoves[0]);
}

TEST(DialogBaseTest, ModelessDialogLivesUntilDestroyed) {
    CScriptedDialog dialog([](CScriptedDialog&) {});
    // Create makes a modeless dialog with no modal loop of its own.
    ASSERT_TRUE(dialog.Create());
    HWND window = dialog.GetHwnd();
    ASSERT_TRUE(::IsWindow(window));
    // EndDialog on a modeless dialog destroys the window at once and clears the handle.
    dialog.EndDialog(IDOK);
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(nullptr, dialog.GetHwnd());
}
