// The controls in the updater's own dialog templates and skin images, through
// the dialog base's reflection.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <memory>

#include "ControlTestSupport.h"
#include "base/core/ComPtr.h"
#include "resource.h"
#include "window/controls/AnimatedGif.h"
#include "window/controls/GradientProgressCtrl.h"
#include "window/controls/HandCursor.h"
#include "window/controls/ImageButton.h"
#include "window/controls/Picture.h"
#include "window/controls/StyledLabel.h"
#include "window/dialog/DialogBase.h"

using controltest::PumpUntil;

namespace {

// This colour is sampled from the skin pictures' body, to prove the skin was painted.
constexpr COLORREF kBody = RGB(0xF4, 0xF1, 0xEA);  // the skins' window body
constexpr COLORREF kBarText = RGB(0, 46, 94);

// A captionless window that paints its skin and dresses its controls.
class CSkinnedDialog : public CDialogBase {
public:
    // titleText: the text item is the title over the title strip.
    CSkinnedDialog(UINT templateId, UINT skinId, bool titleText)
        : CDialogBase(templateId, nullptr), m_skinId(skinId), m_titleText(titleText) {}
    // Copies of the header of each WM_NOTIFY the dialog receives, in arrival order.
    std::vector<NMHDR> notices;

protected:
    // Loads the skin before the first erase needs it. It then dresses the close button, and the
    // text item as a title only when titleText is set. Dress runs last, so subclasses can style
    // their own items.
    BOOL OnInitDialog() override {
        m_skin.Load(L"GIF", m_skinId);
        if (SubclassItem(closeButton, IDC_CLOSE)) {
            // The close button uses its normal picture for the pressed state as well.
            closeButton.SetSkin(L"GIF", IDG_CLOSE_NORMAL, IDG_CLOSE_NORMAL, IDG_CLOSE_DISABLED, 0);
            closeButton.SetHandCursor(true);
            closeButton.SetToolTipText(L"종료");
        }
        if (m_titleText && SubclassItem(title, IDC_TEXT)) title.SetTransparent(true).SetTextColor(RGB(255, 255, 255)).SetFontBold(true);
        Dress();
        return TRUE;
    }
    virtual void Dress() {}
    // WM_ERASEBKGND is answered by drawing the skin at the client origin and returning TRUE, so
    // the default erase does not paint over it. Notifications are recorded but still reported as
    // unhandled.
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        if (message == WM_ERASEBKGND) {
            m_skin.Draw(reinterpret_cast<HDC>(wParam), 0, 0);
            result = TRUE;
            return true;
        }
        if (message == WM_NOTIFY) notices.push_back(*reinterpret_cast<NMHDR*>(lParam));
        return false;
    }

public:
    CImageButton closeButton;
    CStyledLabel title;

private:
    UINT m_skinId;
    bool m_titleText;
    CPicture m_skin;
};

class CProgressLook : public CSkinnedDialog {
public:
    CProgressLook() : CSkinnedDialog(IDD_UPDATE_INFO, IDG_UPDATE_INFO_SKIN, true) {}
    CGradientProgressCtrl itemBar, totalBar;
    CAnimatedGif animation;
    CImageButton cancel;

protected:
    // Each bar gets the range 0..200, with positions 50 and 150, so they read 25% and 75%. The
    // animation plays only when both the subclass and the resource load succeed.
    void Dress() override {
        // Shown only during a backup.
        ::ShowWindow(GetItem(IDC_BACKUP_INFO), SW_HIDE);
        ::ShowWindow(GetItem(IDC_BACKUP_NOTE), SW_HIDE);
        for (CGradientProgressCtrl* bar : {&itemBar, &totalBar}) {
            SubclassItem(*bar, bar == &itemBar ? IDC_ITEM_BAR : IDC_TOTAL_BAR);
            bar->SetBackgroundColour(RGB(255, 255, 255));
            bar->SetTextColours(kBarText, kBarText);
            ::SendMessageW(bar->GetHwnd(), PBM_SETRANGE32, 0, 200);
            ::SendMessageW(bar->GetHwnd(), PBM_SETPOS, bar == &itemBar ? 50 : 150, 0);
        }
        itemBar.SetText(L"Downloading : %d%%", CGradientProgressCtrl::kShowPercent);
        totalBar.SetText(L"%d%%", CGradientProgressCtrl::kShowPercent);
        if (SubclassItem(animation, IDC_ANIMATION) && animation.Load(IDG_BACKUP_ANI, L"GIF")) animation.Draw(2);
        if (SubclassItem(cancel, IDC_UPDATE_CANCEL)) {
            cancel.SetSkin(L"GIF", IDG_OK_NORMAL, IDG_OK_PRESSED, IDG_OK_PRESSED, IDG_OK_HOVER);
            cancel.SetTextColor(RGB(255, 255, 255));
            cancel.SetHandCursor(true);
        }
    }
};

class CSearchLook : public CSkinnedDialog {
public:
    CSearchLook() : CSkinnedDialog(IDD_CHECK_UPDATE, IDG_CHECK_UPDATE_SKIN, false) {}
    CStyledLabel notice;
    CAnimatedGif animation;

protected:
    void Dress() override {
        if (SubclassItem(notice, IDC_TEXT)) {
            notice.SetLink(true, true);
            notice.SetLinkCursor(LoadProgramHandCursor());
            notice.SetTextColor(RGB(200, 0, 0));
            notice.SetText(L"새로운 업데이트가 있습니다.");
            notice.FlashText(true, 500);
        }
        if (SubclassItem(animation, IDC_ANIMATION) && animation.Load(IDG_SEARCH_WEB_ANI, L"GIF")) animation.Draw(1);
    }
};

// Counts the client pixels that are not the given colour: the client's width × height minus the
// matches found in the screenshot.
int CountDifferent(const controltest::CScreenshot& shot, HWND window, COLORREF colour) {
    RECT rect;
    ::GetClientRect(window, &rect);
    return (rect.right * rect.bottom) - shot.CountInClient(window, colour);
}

TEST(SkinnedWindow, ProgressWindowWearsItsSkinBarsAndButtons) {
    CComInit com;
    CProgressLook dialog;
    ASSERT_TRUE(dialog.Create());
    HWND window = dialog.GetHwnd();
    // Topmost and apart from the program's other test windows.
    ::SetWindowPos(window, HWND_TOPMOST, 40, 600, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    controltest::Pump();

    // The search and backup animations have more than one frame, which is what lets them animate.
    EXPECT_GT(dialog.animation.GetFrameCount(), 1u);
    EXPECT_TRUE(dialog.animation.IsAnimating());
    // The program's own hand cursor is found among the resources.
    EXPECT_NE(nullptr, ::LoadCursorW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDC_HAND_CURSOR)));
    RECT close;
    ::GetClientRect(dialog.closeButton.GetHwnd(), &close);
    // The close button was resized to its 13-pixel-wide picture.
    EXPECT_EQ(13, close.right);  // the close picture's size
    ASSERT_NE(nullptr, dialog.closeButton.GetToolTip());

    controltest::CScreenshot shot;
    ASSERT_TRUE(shot.Take("progress_window_controls"));
    RECT client;
    ::GetClientRect(window, &client);
    // More than two thirds of the client being non-black shows that the skin was drawn instead of
    // left empty.
    EXPECT_GT(CountDifferent(shot, window, RGB(0, 0, 0)), client.right * client.bottom * 2 / 3);  // the skin
    EXPECT_GT(shot.CountInClient(window, kBody), 100);
    // The item bar: white background, gradient fill and its text.
    HWND item = dialog.itemBar.GetHwnd();
    EXPECT_GT(shot.CountInClient(item, RGB(255, 255, 255)), 100);
    // No bar colour was set, so the gradient's second colour is still the active caption colour.
    EXPECT_GT(shot.CountInClient(item, ::GetSysColor(COLOR_ACTIVECAPTION)), 100);
    EXPECT_GT(shot.CountInClient(item, kBarText), 10);
    // The skin buttons drew their pictures, not the button face.
    EXPECT_GT(CountDifferent(shot, dialog.cancel.GetHwnd(), ::GetSysColor(COLOR_BTNFACE)), 100);
    EXPECT_GT(CountDifferent(shot, dialog.closeButton.GetHwnd(), ::GetSysColor(COLOR_BTNFACE)), 50);
    dialog.animation.Stop();
    dialog.DestroyWindow();
}

TEST(SkinnedWindow, SearchWindowNoticeNotifiesTheWindowWhenClicked) {
    CComInit com;
    CSearchLook dialog;
    ASSERT_TRUE(dialog.Create());
    HWND window = dialog.GetHwnd();
    ::SetWindowPos(window, HWND_TOPMOST, 480, 600, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    controltest::Pump();
    HWND notice = dialog.notice.GetHwnd();
    // TRUE shows the label set the link cursor itself.
    EXPECT_TRUE(::SendMessageW(notice, WM_SETCURSOR, reinterpret_cast<WPARAM>(notice), HTCLIENT));
    ::SendMessageW(notice, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    // A press on the link label sends one WM_NOTIFY to the dialog, with the label's id and
    // kClickNotification.
    ASSERT_EQ(1u, dialog.notices.size());
    EXPECT_EQ(static_cast<UINT>(IDC_TEXT), dialog.notices[0].idFrom);
    EXPECT_EQ(CStyledLabel::kClickNotification, dialog.notices[0].code);
    // The notice flashes on the window's timer.
    EXPECT_TRUE(PumpUntil([&] { return dialog.notice.GetFlashState(); }));
    dialog.notice.FlashText(false);  // steady in its own colour for the shot
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    controltest::CScreenshot shot;
    ASSERT_TRUE(shot.Take("search_window_controls"));
    RECT client;
    ::GetClientRect(window, &client);
    EXPECT_GT(CountDifferent(shot, window, RGB(0, 0, 0)), client.right * client.bottom * 2 / 3);
    // Flashing was switched off, so the notice shows in its own red in the screenshot.
    EXPECT_GT(shot.CountInClient(notice, RGB(200, 0, 0)), 10);  // the red notice text
    dialog.animation.Stop();
    dialog.DestroyWindow();
}

}  // namespace
