/*
 * Shows the program's dialogs, skinned controls, taskbar notifier, balloon tip and tray menu on
 * the real screen and judges each one from a screenshot. Modal dialogs are driven through CDriven,
 * whose callback runs in turns: it first asks to run again, then photographs the shown window and
 * ends the dialog. Each shot is compared with a pixel sampled before the window appeared, so the
 * statistics can tell the window from the screen behind it. Modeless windows are awaited with
 * PumpUntil, and the tray menu is photographed by a timer while TrackPopupMenu runs its own
 * message loop.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "DrivenDialog.h"
#include "ReadabilityCheck.h"
#include "Screenshot.h"
#include "TestSupport.h"
#include "window/controls/AnimatedGif.h"
#include "window/controls/GradientProgressCtrl.h"
#include "window/controls/HandCursor.h"
#include "window/controls/TransparentCheckBox.h"
#include "window/menu/MenuXP.h"
#include "window/notice/AboutDlg.h"
#include "window/notice/LicenseViewDlg.h"
#include "window/notice/LinkDlg.h"
#include "window/notice/LoadingDlg.h"
#include "window/notice/MessageDlg.h"
#include "window/notice/MsgBoxDlg.h"
#include "window/notifier/TaskbarNotifier.h"
#include "window/res/MainWindowPanes.h"
#include "window/res/resource.h"
#include "window/tray/BalloonTip.h"

namespace {

// Must be read before the window under test appears, since it is the background colour a shot is
// compared against.
COLORREF ScreenCentreBefore() {
    return ScreenPixel(::GetSystemMetrics(SM_CXSCREEN) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2);
}

// A window really drew: several colours, none covering nearly all of it,
// and most of it unlike the empty screen behind it; and it reads.
void ExpectDrawn(const ShotStats& shot, const char* name) {
    // The later checks read statistics that only mean something for a shot that was actually
    // taken.
    ASSERT_TRUE(shot.taken) << name;
    EXPECT_TRUE(shot.faults.empty()) << name << " does not read:" << JoinFaults(shot.faults);
    EXPECT_GE(shot.colours, 4) << name;
    EXPECT_LT(shot.dominantShare, 0.97) << name;
    EXPECT_GT(shot.differsFromBackground, 0.5) << name;
}

// Photographs a modal dialog once it is shown, then ends it.
template <typename Dialog, typename... Args>
ShotStats Photograph(const wchar_t* name, Args&&... args) {
    // Sampled before the dialog is created so that the dialog itself cannot be what is sampled.
    const COLORREF background = ScreenCentreBefore();
    ShotStats shot;
    CDriven<Dialog> dialog(
        [&](CDriven<Dialog>& d) {
            // The first turn only asks to run again, so the photograph is taken on a later turn,
            // after the dialog has finished setting itself up.
            if (d.turn == 0) {
                d.AgainLater();
                return;
            }
            ::ShowWindow(d.GetHwnd(), SW_SHOWNA);
            shot = LookAt(d.GetHwnd(), name, background);
            // Ending the dialog makes DoModal return; the shot reaches the caller through the
            // captured reference.
            d.EndDialog(IDOK);
        },
        std::forward<Args>(args)...);
    dialog.DoModal();
    return shot;
}

// A white window standing in for a browser pane without a page.
const wchar_t* BlankPaneClass() {
    // The class is registered once, through a function-local static; the result is ignored, so a
    // failed registration shows up later only as panes that are not created.
    static const wchar_t kName[] = L"VelmoraGalleryPane";
    static const bool registered = [] {
        WNDCLASSW pane = {};
        pane.lpfnWndProc = ::DefWindowProcW;
        pane.hInstance = ::GetModuleHandleW(nullptr);
        pane.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
        pane.lpszClassName = kName;
        return ::RegisterClassW(&pane) != 0;
    }();
    (void)registered;
    return kName;
}

// The controls on the skins they live on, in the progress, search and main templates.
class CControlsPage : public CSkinnedDialog {
public:
    // The template id alone decides which of the three pages OnInitDialog builds.
    explicit CControlsPage(UINT templateId) : CSkinnedDialog(templateId, nullptr) {}

protected:
    // Any template other than the two named ones gets the main window's page, so IDD_VELMORA_MAIN
    // takes the last branch.
    BOOL OnInitDialog() override {
        if (GetTemplateId() == IDD_UPDATE_INFO) {
            LoadSkin(IDG_UPDATE_INFO_SKIN);
            StyleLabel(m_label, IDC_TEXT, RGB(255, 255, 255), true);
            // Bar 0 is placed at y 39 and set to 70, and bar 1 at y 66 and set to 35, both within
            // a range of 0 to 100.
            for (int i = 0; i < 2; ++i) {
                CGradientProgressCtrl& bar = m_bars[i];
                SubclassItem(bar, IDC_ITEM_BAR + i);
                ::SetWindowPos(bar.GetHwnd(), nullptr, 18, i ? 66 : 39, 362, 21, SWP_NOZORDER);
                bar.SetBackgroundColour(RGB(255, 255, 255));
                bar.SetTextColours(0x5E2E00, 0x5E2E00);
                ::SendMessageW(bar.GetHwnd(), PBM_SETRANGE32, 0, 100);
                ::SendMessageW(bar.GetHwnd(), PBM_SETPOS, i ? 35 : 70, 0);
                bar.SetText(i ? L"Total(Downloading) : %d%%" : L"CLIENT : Tarvex.exe  %d%%",
                            CGradientProgressCtrl::kShowPercent);
            }
            ::ShowWindow(GetItem(IDC_BACKUP_INFO), SW_HIDE);
            ::ShowWindow(GetItem(IDC_BACKUP_NOTE), SW_HIDE);
            ::ShowWindow(GetItem(IDC_ANIMATION), SW_HIDE);
            SkinButton(m_button, IDC_UPDATE_CANCEL, IDG_BUTTON_NORMAL, IDG_BUTTON_PRESSED, IDG_BUTTON_PRESSED,
                       IDG_BUTTON_HOVER);
        } else if (GetTemplateId() == IDD_CHECK_UPDATE) {
            LoadSkin(IDG_CHECK_UPDATE_SKIN);
            // The animation is drawn only when both subclassing and loading succeed.
            if (SubclassItem(m_animation, IDC_ANIMATION) && m_animation.Load(IDG_SEARCH_CS_ANI, L"GIF")) m_animation.Draw(1);
            for (int id : {IDC_LOCAL_ADDRESS, IDC_WEB_SERVER, IDC_DB_SERVER}) {
                // The index is the id's offset from IDC_LOCAL_ADDRESS, so the three ids must be
                // consecutive to stay within m_values' four entries; index 1, the web server, is
                // left without text.
                StyleLabel(m_values[id - IDC_LOCAL_ADDRESS], id, RGB(255, 255, 255), false);
            }
            m_values[0].SetText(L"127.0.0.1");
            m_values[2].SetText(L"10.0.0.7,1433");
            StyleLabel(m_label, IDC_TEXT, 0x0000C8, false);
            m_label.SetText(L"새로 업데이트 할 항목이 있습니다. 업데이트 하시기 바랍니다.");
            // Each setter returns the label, which allows the calls to be chained.
            m_label.SetLink(true, true).SetLinkCursor(LoadProgramHandCursor()).FlashText(true, 500);
            SkinButton(m_button, IDC_CHECK_UPDATE, IDG_BUTTON_NORMAL, IDG_BUTTON_PRESSED, IDG_BUTTON_PRESSED,
                       IDG_BUTTON_HOVER);
            ::EnableWindow(GetItem(IDC_CHECK_UPDATE), TRUE);
            SkinCloseButton(L"취소");
            StyleTitle();
        } else {
            LoadSkin(IDG_MAIN_SKIN);
            // The main window shows centred on the screen (it is centred each
            // time it hides); at the template's place it would reach past the
            // screen's top-left corner, where nothing can be photographed.
            const SIZE skin = GetSkinSize();
            ::SetWindowPos(GetHwnd(), nullptr, (::GetSystemMetrics(SM_CXSCREEN) - skin.cx) / 2,
                           (::GetSystemMetrics(SM_CYSCREEN) - skin.cy) / 2, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            StyleTitle();
            StyleLabel(m_heading, IDC_MAIN_HEADING, RGB(255, 255, 255), true);
            StyleLabel(m_label, IDC_MAIN_CUSTOMER_NO, 0x9AFBFF, true);
            // The caption ids skip one: i of 0, 1, 2 and 3 gives CAP, CAP+1, CAP+3 and CAP+4.
            for (int i = 0; i < 4; ++i) StyleLabel(m_values[i], IDC_MAIN_CUSTOMER_CAP + (i < 2 ? i : i + 1), 0x85491F, true);
            // the values and the status line as the main window shows them: transparent, black
            const int plainIds[] = {IDC_MAIN_CUSTOMER, IDC_MAIN_PRODUCT_NO, IDC_MAIN_REG_NO, IDC_MAIN_INSTALL_DIR, IDC_TEXT};
            const wchar_t* plainTexts[] = {L"Customer", L"015", L"REG-77", L"C:\\Tarvex\\Client",
                                           L"정기 점검으로 오늘 밤 업데이트 서버가 잠시 중지됩니다."};
            for (int i = 0; i < 5; ++i) {
                StyleLabel(m_plain[i], plainIds[i], RGB(0, 0, 0), false);
                m_plain[i].SetText(plainTexts[i]);
            }
            SkinButton(m_button, IDC_MAIN_START, IDG_START_NORMAL, IDG_START_PRESSED, IDG_START_DISABLED, IDG_START_HOVER);
            const UINT normals[] = {IDG_HOMEPAGE_NORMAL, IDG_FAQ_NORMAL, IDG_LINKSITE_NORMAL, IDG_DOWNLOAD_NORMAL,
                                    IDG_OPTION_NORMAL};
            for (int i = 0; i < 5; ++i) {
                // Following the normal, pressed, disabled, hover order used for the start button,
                // each image is reached by a fixed offset from its normal id: a normal id N gives
                // pressed N-2, disabled N-3 and hover N-1.
                SkinButton(m_small[i], IDC_MAIN_HOMEPAGE + i, normals[i], normals[i] - 2, normals[i] - 3,
                           normals[i] - 1, false);
                m_small[i].SetTextColor(kLabelColour);
            }
            SkinButton(m_minimize, IDC_MAIN_MINIMIZE, IDG_MINIMIZE_NORMAL, IDG_MINIMIZE_NORMAL, IDG_MINIMIZE_DISABLED, 0);
            SkinCloseButton(L"트레이화");
            // The two browser panes the main window makes at run time, blank.
            for (const RECT& pane : {kMainNoticePane, kMainAdvertisementPane}) {
                ::CreateWindowExW(0, BlankPaneClass(), L"", WS_CHILD | WS_VISIBLE, pane.left, pane.top,
                                  pane.right - pane.left, pane.bottom - pane.top, GetHwnd(), nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
            }
            // The transparent check box shows what the screen holds under
            // it: the skin must be painted there first.
            ::SetWindowLongW(GetHwnd(), GWL_STYLE, ::GetWindowLongW(GetHwnd(), GWL_STYLE) & ~WS_CLIPCHILDREN);
            // The check box is subclassed only after WS_CLIPCHILDREN is cleared, so the parent
            // paints the skin beneath it.
            SubclassItem(m_check, IDC_MAIN_SHOW_ALL);
        }
        // Returning TRUE lets the dialog manager set the default focus.
        return TRUE;
    }

private:
    // Every page shares these members, and each branch uses only the subset it needs.
    CStyledLabel m_label, m_heading, m_values[4], m_plain[5];
    CGradientProgressCtrl m_bars[2];
    CAnimatedGif m_animation;
    CImageButton m_button, m_small[5], m_minimize;
    CTransparentCheckBox m_check;
};

// Dispatches every pending message on this thread without translating keys, and returns once the
// queue is empty.
void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

template <typename Condition>
bool PumpUntil(Condition condition) {
    // Tries up to 1000 times with 5 ms sleeps, roughly five seconds plus pumping time, then checks
    // one last time.
    for (int i = 0; i < 1000; ++i) {
        Pump();
        if (condition()) return true;
        ::Sleep(5);
    }
    return condition();
}

}  // namespace

TEST(GalleryTest, NoticeDialogs) {
    ExpectDrawn(Photograph<CMsgBoxDlg>(L"notice_box", L"\r\n\r\n새로운 업데이트 항목이 있습니다", nullptr), "notice box");
    ExpectDrawn(Photograph<CMessageDlg>(L"failure_box", L"서버에 연결할 수 없습니다.", nullptr), "failure box");
    ExpectDrawn(Photograph<CAboutDlg>(L"about_box", nullptr), "About box");
    ExpectDrawn(Photograph<CLicenseViewDlg>(L"agreement", nullptr), "agreement");
    ExpectDrawn(Photograph<CLinkDlg>(L"link_dialog", L"MSXML 4.0 서비스 팩 2 설치", L"http://download.example/msxml",
                                     nullptr),
                "link dialog");
}

// The fold button is clicked on the first turn, and the dialog is photographed on the next, once
// it has folded; its height must then be 145.
TEST(GalleryTest, FoldedFailureBoxAndSplash) {
    COLORREF background = ScreenCentreBefore();
    ShotStats folded;
    CDriven<CMessageDlg> box(
        [&](CDriven<CMessageDlg>& d) {
            if (d.turn == 0) {
                d.Click(IDC_FOLD);
                d.AgainLater();
                return;
            }
            folded = LookAt(d.GetHwnd(), L"failure_box_folded", background);
            d.EndDialog(IDOK);
        },
        L"folded", nullptr);
    box.DoModal();
    ExpectDrawn(folded, "folded failure box");
    EXPECT_EQ(145, folded.height);

    background = ScreenCentreBefore();
    ShotStats splash;
    // A manual-reset event that starts unset: the loading dialog's work function waits on it for
    // up to 10 seconds, so the splash is still up when the callback photographs it and then
    // releases it. The callback never ends the dialog, so DoModal is expected to return IDOK on
    // its own after the work finishes.
    CScopedKernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CDriven<CLoadingDlg> loading(
        [&](CDriven<CLoadingDlg>& d) {
            if (d.turn == 0) {
                d.AgainLater();
                return;
            }
            splash = LookAt(d.GetHwnd(), L"splash", background);
            ::SetEvent(release.Get());
        },
        false, nullptr, [&](bool) { ::WaitForSingleObject(release.Get(), 10000); });
    EXPECT_EQ(IDOK, loading.DoModal());
    ExpectDrawn(splash, "splash");
}

TEST(GalleryTest, ControlsOnTheirSkins) {
    struct Page {
        UINT templateId;
        const wchar_t* name;
    } pages[] = {{IDD_UPDATE_INFO, L"controls_progress"}, {IDD_CHECK_UPDATE, L"controls_search"},
                 {IDD_VELMORA_MAIN, L"controls_main"}};
    // Each template becomes its own CControlsPage, photographed under the page's name.
    for (const Page& page : pages) {
        ExpectDrawn(Photograph<CControlsPage>(page.name, page.templateId), testsupport::ToUtf8(page.name).c_str());
    }
}

TEST(GalleryTest, NotifierBalloonAndMenu) {
    // A visible owner window is required because the notifier, balloon and button are all created
    // on it.
    HWND owner = ::CreateWindowW(L"STATIC", L"gallery owner", WS_POPUP | WS_VISIBLE, 100, 100, 200, 80, nullptr,
                                 nullptr, nullptr, nullptr);
    RECT work;
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Sampled inside the work area's bottom-right corner before the notifier shows, for use as the
    // notifier shot's background.
    const COLORREF corner = ScreenPixel(work.right - 100, work.bottom - 40);
    CTaskbarNotifier notifier;
    ASSERT_TRUE(notifier.Create(owner));
    notifier.LoadSkin(IDB_NOTIFIER_B, 255, 0, 255);
    notifier.SetTextFonts(L"돋움체", 100, 0, 4);
    notifier.SetTextColors(0x815117, 0x0000C8);
    notifier.SetTextArea(60, 55, 285 - 10, 120 - 5);
    notifier.SetTextStyle(0x8010);
    notifier.SetSubTextFonts(L"돋움체", 103, 1, 1);
    notifier.SetSubTextColors(RGB(255, 255, 255), RGB(255, 255, 255));
    notifier.SetSubTextArea(5, 30, 285, 120);
    const std::wstring notice = L"정기 점검으로 오늘 밤 업데이트 서버가 잠시 중지됩니다.";
    notifier.Popup(notice, 100, 9999999, 100);
    notifier.SetSubText(L"공지사항");
    // The text checks only make sense once the notifier has reached its showing state.
    ASSERT_TRUE(PumpUntil([&] { return notifier.GetState() == CTaskbarNotifier::kShowing; }));
    // The notifier draws its texts itself: each is judged shown and hidden.
    std::vector<std::string> faults = CheckDrawnText(notifier.GetHwnd(), "the notice", [&](bool shown) {
        notifier.Popup(shown ? notice : std::wstring(), 100, 9999999, 100);
    });
    for (const std::string& fault : CheckDrawnText(notifier.GetHwnd(), "the title \"공지사항\"", [&](bool shown) {
             notifier.SetSubText(shown ? L"공지사항" : L"");
         })) {
        faults.push_back(fault);
    }
    EXPECT_TRUE(faults.empty()) << "the notifier does not read:" << JoinFaults(faults);
    ExpectDrawn(TakeScreenshot(notifier.GetHwnd(), L"notifier", corner), "notifier");
    notifier.Dismiss();

    HWND button = ::CreateWindowW(L"BUTTON", L"tip", WS_CHILD | WS_VISIBLE, 10, 10, 120, 40, owner, nullptr, nullptr, nullptr);
    CBalloonTip balloon;
    ASSERT_TRUE(balloon.Create(owner));
    POINT at = {300, 400};
    // Sampled before the balloon shows, from a point above and to the left of where it will
    // appear.
    const COLORREF behind = ScreenPixel(at.x - 40, at.y - 30);
    balloon.SetIcon(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_VELMORA),
                                                     IMAGE_ICON, 16, 16, LR_SHARED)));
    ::SetCursorPos(at.x, at.y);
    balloon.Show(L"새 업데이트 항목을 검색 및 업데이트합니다.", &at);
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(balloon.GetHwnd()) != FALSE; }));
    const ShotStats tip = TakeScreenshot(balloon.GetHwnd(), L"balloon_tip", behind);
    ASSERT_TRUE(tip.taken);
    // The balloon only has to show three colours; its dominant share is not checked.
    EXPECT_GE(tip.colours, 3);
    balloon.Hide();
    (void)button;
    ::DestroyWindow(owner);
}

namespace {

// Global because the timer callback cannot capture; TrayMenu reads it after DoModal returns.
ShotStats g_menuShot;

// The timer kills itself so it fires only once, photographs the visible popup menu window of the
// standard #32768 class, and then closes the menu so TrackPopupMenu returns.
void CALLBACK PhotographMenu(HWND window, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(window, id);
    HWND menu = ::FindWindowW(L"#32768", nullptr);
    if (menu && ::IsWindowVisible(menu)) g_menuShot = TakeScreenshot(menu, L"tray_menu", RGB(0, 0, 0));
    ::EndMenu();
}

class CMenuOwner : public CDialogBase {
public:
    // Borrows the IDD_MSGBOX template only as a host window for the menu.
    CMenuOwner() : CDialogBase(IDD_MSGBOX, nullptr) {}

protected:
    BOOL OnInitDialog() override {
        ::PostMessageW(GetHwnd(), WM_APP + 5, 0, 0);
        return TRUE;
    }
    bool OnMessage(UINT message, WPARAM, LPARAM, LRESULT&) override {
        if (message != WM_APP + 5) return false;
        CMenuXP menu;
        menu.CreatePopupMenu();
        menu.SetSelectedColor(0xFF9966);
        menu.SetStyle(CMenuXP::kFlat);
        menu.SetGradientColors(0xC0E67D, 0);
        menu.AddSideTitle(new CMenuXPSideTitle(24, L"Tarvex"));
        HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_VELMORA), IMAGE_ICON, 16, 16, 0));
        ACCEL keys = {FVIRTKEY | FCONTROL, 'O', ID_TRAY_OPEN};
        menu.AddItem(0, new CMenuXPItem(ID_TRAY_OPEN, L"프로그램 열기", icon), &keys);
        menu.AddItem(0, new CMenuXPItem(ID_TRAY_OPTIONS, L"환경설정"));
        menu.AddItem(0, new CMenuXPItem(ID_TRAY_ABOUT, L"프로그램 정보"));
        menu.AddSeparator();
        menu.AddItem(0, new CMenuXPItem(ID_TRAY_EXIT, L"프로그램 종료"));
        // The menu is registered for owner drawing only while TrackPopupMenu runs, and
        // unregistered before the local menu goes out of scope. The 300 ms timer set next fires
        // inside the menu's own loop, which is how PhotographMenu gets to see the menu.
        SetOwnerDrawMenu(&menu);
        ::SetForegroundWindow(GetHwnd());
        ::SetTimer(GetHwnd(), 77, 300, &PhotographMenu);
        ::TrackPopupMenu(menu.GetHandle(), TPM_RIGHTBUTTON, 200, 200, 0, GetHwnd(), nullptr);
        SetOwnerDrawMenu(nullptr);
        ::PostMessageW(GetHwnd(), WM_NULL, 0, 0);
        // The dialog ends once the menu has closed, which lets DoModal in TrayMenu return.
        EndDialog(IDOK);
        return true;
    }
};

}  // namespace

TEST(GalleryTest, TrayMenu) {
    CMenuOwner owner;
    owner.DoModal();
    // The shot is taken only if the menu window was found and visible when the timer fired.
    ASSERT_TRUE(g_menuShot.taken);
    EXPECT_GE(g_menuShot.colours, 4);
    EXPECT_LT(g_menuShot.dominantShare, 0.97);
}
