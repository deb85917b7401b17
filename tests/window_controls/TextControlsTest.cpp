/*
 * Exercises three window controls (a styled static label, a hyperlink static and a folder picker)
 * on real Win32 windows hosted by a test parent. Label and link tests subclass STATIC children,
 * drive them with sent messages and check style bits, fonts, reflected colours and pixels read
 * back from the client area. A link being opened is proved by a recorder program copied into a
 * temporary folder with a blank in its path: it writes its arguments to the file named by an
 * environment variable, and the tests wait for a whole line. Registry helpers redirect the mailto
 * and .htm handlers for one test. Modal boxes are answered by a second thread that enumerates the
 * test thread's windows and posts a button press.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <memory>
#include <thread>

#include "ControlTestSupport.h"
#include "TestSupport.h"
#include "base/core/ComPtr.h"
#include "base/core/ScopedHandle.h"
#include "window/controls/FolderPicker.h"
#include "window/controls/LinkStatic.h"
#include "window/controls/StyledLabel.h"

using controltest::ClientPixel;
using controltest::Pump;
using controltest::PumpUntil;

namespace {

// The synchronous repaint makes the sampled pixel show what any setter called just before it
// changed; without RDW_UPDATENOW the read could still see the old contents.
COLORREF Shown(HWND window, int x, int y) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return ClientPixel(window, x, y);
}

// The recorder program beside this test, and the file it writes.
class CRecorder {
public:
    // Takes this executable's folder by cutting the path at its last backslash, copies
    // window_controls_recorder.exe into a temp subfolder whose name has a blank, and points the
    // environment variable at record.txt. Child processes inherit the environment when they start,
    // so the variable must be set before any link is clicked.
    CRecorder() : m_dir(L"recorder") {
        wchar_t self[MAX_PATH];
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring folder(self);
        folder.resize(folder.find_last_of(L'\\'));
        // A copy in a folder with a blank in its name.
        const std::wstring spaced = m_dir.File(L"with blank");
        ::CreateDirectoryW(spaced.c_str(), nullptr);
        // Because the folder name has a blank, the launch path only works if whatever starts it
        // quotes the whole path.
        m_exe = spaced + L"\\recorder.exe";
        ::CopyFileW((folder + L"\\window_controls_recorder.exe").c_str(), m_exe.c_str(), FALSE);
        m_out = m_dir.File(L"record.txt");
        ::SetEnvironmentVariableW(L"VELMORA_RECORDER_OUT", m_out.c_str());
    }
    // Processes started after this object is gone no longer inherit the path of its temp file.
    ~CRecorder() { ::SetEnvironmentVariableW(L"VELMORA_RECORDER_OUT", nullptr); }
    const std::wstring& Exe() const { return m_exe; }
    // A run has written its whole line.
    bool Ran() const {
        // A missing file reads as empty and a partial write lacks the final '\n', so both count as
        // not yet run.
        const std::string record = Record();
        return !record.empty() && record.back() == '\n';
    }
    // Messages are pumped while polling, so a click handled on this thread can still be
    // dispatched; 10000 is the limit given to PumpUntil.
    bool WaitRecord() const { return PumpUntil([this] { return Ran(); }, 10000); }
    std::string Record() const { return testsupport::ReadFileBytes(m_out); }

private:
    // Declared first, so it is constructed before the constructor body calls File() on it.
    testsupport::CTempDir m_dir;
    std::wstring m_exe, m_out;
};

// ---- styled label ----

TEST(StyledLabelFormat, FollowsTheStaticStyle) {
    struct Case {
        DWORD style;
        const wchar_t* text;
        UINT format;
    } cases[] = {
        {SS_LEFT, L"a", DT_LEFT | DT_WORDBREAK},
        {SS_CENTER, L"a", DT_CENTER | DT_WORDBREAK},
        {SS_RIGHT, L"a", DT_RIGHT | DT_WORDBREAK},
        {SS_LEFTNOWORDWRAP, L"a", DT_LEFT},
        {SS_LEFT, L"a\tb", DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS},
        {SS_LEFT | SS_CENTERIMAGE, L"one line", DT_CENTER | DT_VCENTER | DT_SINGLELINE},
        {SS_RIGHT | SS_CENTERIMAGE, L"two\r\nlines", DT_CENTER | DT_WORDBREAK},
    };
    // SS_LEFTNOWORDWRAP drops DT_WORDBREAK and a tab adds DT_EXPANDTABS. With SS_CENTERIMAGE, the
    // one-line text gives DT_CENTER | DT_VCENTER | DT_SINGLELINE, while the text with "\r\n" gives
    // DT_CENTER | DT_WORDBREAK; both centre, even with SS_LEFT or SS_RIGHT.
    for (const Case& c : cases) EXPECT_EQ(c.format, CStyledLabel::TextFormat(c.style, c.text)) << c.text;
}

// Hosts one STATIC child with id 401 and subclasses it with CStyledLabel before each test.
class StyledLabelTest : public testing::Test {
protected:
    void SetUp() override {
        parent = std::make_unique<controltest::CTestParent>(40, 400, 300, 120, L"labels");
        // A dark blue unlike the button-face colour, so pixels of a transparent label can be told
        // to come from the parent.
        parent->background = RGB(0, 46, 94);
        window = parent->AddChild(L"STATIC", L"Velmora 업데이트", SS_LEFT, 10, 10, 200, 24, 401);
        ASSERT_TRUE(label.SubclassWindow(window));
    }
    std::unique_ptr<controltest::CTestParent> parent;
    HWND window = nullptr;
    CStyledLabel label;
};

TEST_F(StyledLabelTest, SettersChangeFontStyleAndLook) {
    // Each setter returns the label so calls chain; every change is read back through GetLogFont
    // or the window's style bits.
    label.SetFontBold(true).SetFontItalic(true).SetFontUnderline(true);
    EXPECT_EQ(FW_BOLD, label.GetLogFont().lfWeight);
    EXPECT_TRUE(label.GetLogFont().lfItalic);
    EXPECT_TRUE(label.GetLogFont().lfUnderline);
    label.SetFontName(L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", HANGUL_CHARSET);
    // A LOGFONT face name holds 32 wide characters including the terminator, so the 36-character
    // name keeps only its first 31.
    EXPECT_STREQ(L"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", label.GetLogFont().lfFaceName);  // 31 characters
    EXPECT_EQ(HANGUL_CHARSET, label.GetLogFont().lfCharSet);
    label.SetFontSize(12);
    HDC screen = ::GetDC(nullptr);
    // Point size becomes a negative character height of size × dpi / 72; at 96 dpi, 12 points
    // gives -16.
    EXPECT_EQ(-::MulDiv(12, ::GetDeviceCaps(screen, LOGPIXELSY), 72), label.GetLogFont().lfHeight);
    ::ReleaseDC(nullptr, screen);
    label.SetRotation(90, true);
    // Escapement and orientation are in tenths of a degree, so 90 degrees reads back as 900.
    EXPECT_EQ(900, label.GetLogFont().lfEscapement);
    EXPECT_EQ(900, label.GetLogFont().lfOrientation);
    label.SetRotation(0, false);
    label.SetSunken(true).SetBorder(true).SetTransparent(true);
    EXPECT_TRUE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_STATICEDGE);
    EXPECT_TRUE(::GetWindowLongPtrW(window, GWL_STYLE) & WS_BORDER);
    EXPECT_TRUE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    label.SetSunken(false).SetBorder(false).SetTransparent(false);
    EXPECT_FALSE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_STATICEDGE);
    EXPECT_FALSE(::GetWindowLongPtrW(window, GWL_STYLE) & WS_BORDER);
    label.SetLink(true, false);
    EXPECT_EQ(CStyledLabel::kAddressLink, label.GetLinkKind());
    // SS_NOTIFY is what lets a static send click notifications, so turning a link on adds it and
    // turning it off removes it.
    EXPECT_TRUE(::GetWindowLongPtrW(window, GWL_STYLE) & SS_NOTIFY);
    label.SetMailLink(true, false);
    EXPECT_EQ(CStyledLabel::kMailLink, label.GetLinkKind());
    label.SetLink(false, false);
    EXPECT_FALSE(::GetWindowLongPtrW(window, GWL_STYLE) & SS_NOTIFY);
    label.SetText(L"새 텍스트");
    wchar_t text[32];
    ::GetWindowTextW(window, text, 32);
    EXPECT_STREQ(L"새 텍스트", text);
    // The link cursor answers WM_SETCURSOR.
    EXPECT_FALSE(::SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), HTCLIENT));
    label.SetLinkCursor(::LoadCursorW(nullptr, IDC_HAND));
    EXPECT_TRUE(::SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), HTCLIENT));
}

TEST_F(StyledLabelTest, PaintsSolidGradientAndTransparentBackgrounds) {
    // Empty text leaves only background pixels to sample; the default background is COLOR_BTNFACE.
    label.SetText(L"");
    EXPECT_EQ(::GetSysColor(COLOR_BTNFACE), Shown(window, 100, 12));
    label.SetBkColor(RGB(200, 0, 0));
    EXPECT_EQ(RGB(200, 0, 0), Shown(window, 100, 12));
    label.SetBkColor(RGB(0, 0, 0), RGB(0, 0, 255), true);
    // The horizontal gradient runs from black to blue across 200 pixels: x=0 is pure black, x=199
    // is near 255 blue, and x=100 is about half (near 128), with 100 to 160 allowing for rounding
    // or dithering.
    const COLORREF left = Shown(window, 0, 12), right = Shown(window, 199, 12), middle = Shown(window, 100, 12);
    EXPECT_EQ(RGB(0, 0, 0), left);
    EXPECT_GT(GetBValue(right), 245);
    EXPECT_GT(GetBValue(middle), 100);
    EXPECT_LT(GetBValue(middle), 160);
    label.SetTransparent(true);
    ::RedrawWindow(parent->Get(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_EQ(RGB(0, 46, 94), ClientPixel(window, 100, 12));

    label.SetTransparent(false).SetBkColor(RGB(255, 255, 255)).SetTextColor(RGB(200, 0, 0)).SetFontBold(true);
    label.SetText(L"Velmora 업데이트 알림");
    controltest::CScreenshot shot;
    ASSERT_TRUE(shot.Take("styled_label"));
    // More than half of the 200×24 client (2400 pixels) must be white background, and more than 20
    // pixels red text.
    EXPECT_GT(shot.CountInClient(window, RGB(255, 255, 255)), 200 * 24 / 2);
    EXPECT_GT(shot.CountInClient(window, RGB(200, 0, 0)), 20);  // the text drew
}

TEST_F(StyledLabelTest, ThreeDimensionalAndTurnedText) {
    label.SetBkColor(RGB(255, 255, 255)).SetTextColor(RGB(0, 0, 0)).SetFontBold(true).SetText(L"WWWW");
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // Scans the whole 200×24 client pixel by pixel, redrawing nothing, so it counts what the last
    // paint left.
    auto count = [&](COLORREF colour) {
        int n = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 200; ++x)
                if (ClientPixel(window, x, y) == colour) ++n;
        return n;
    };
    EXPECT_EQ(0, count(RGB(255, 0, 0)));
    // With a depth of 1 the red copy is drawn offset, so red pixels appear while black text still
    // shows; a depth of 0 removes every red pixel.
    label.SetText3DColor(RGB(255, 0, 0)).SetText3D(1, true);
    const int shadow = count(RGB(255, 0, 0));
    EXPECT_GT(shadow, 10);  // drawn again, one pixel down and right
    EXPECT_GT(count(RGB(0, 0, 0)), 0);
    label.SetText3D(0, true);
    EXPECT_EQ(0, count(RGB(255, 0, 0)));
    // Turned text still draws, about the centre.
    label.SetRotation(90, true);
    EXPECT_GT(count(RGB(0, 0, 0)), 10);
}

TEST_F(StyledLabelTest, FlashingAlternatesTheTextColour) {
    label.SetTextColor(RGB(200, 0, 0));
    // WM_TIMER with id 1 is sent directly below so each toggle happens exactly when the test asks.
    label.FlashText(true, 500);
    EXPECT_EQ(CStyledLabel::kFlashText, label.GetFlashMode());
    EXPECT_TRUE(label.IsTimerRunning());
    EXPECT_EQ(RGB(0, 0, 0), label.CurrentTextColor());  // without a custom background: black
    ::SendMessageW(window, WM_TIMER, 1, 0);
    // Each tick swaps between the real text colour and the off colour.
    EXPECT_EQ(RGB(200, 0, 0), label.CurrentTextColor());
    ::SendMessageW(window, WM_TIMER, 1, 0);
    EXPECT_EQ(RGB(0, 0, 0), label.CurrentTextColor());
    // With a custom background, the off colour equals the background, so the text vanishes during
    // the off phase.
    label.SetBkColor(RGB(10, 20, 30));
    EXPECT_EQ(RGB(10, 20, 30), label.CurrentTextColor());  // the background's colour
    label.FlashText(false);
    EXPECT_EQ(CStyledLabel::kNoFlash, label.GetFlashMode());
    EXPECT_FALSE(label.IsTimerRunning());
    // Stopping restores the real text colour.
    EXPECT_EQ(RGB(200, 0, 0), label.CurrentTextColor());

    label.FlashBackground(true, 500);
    EXPECT_EQ(CStyledLabel::kFlashBackground, label.GetFlashMode());
    ::SendMessageW(window, WM_TIMER, 1, 0);
    EXPECT_TRUE(label.GetFlashState());
    // Background flashing toggles the flash state but never the text colour.
    EXPECT_EQ(RGB(200, 0, 0), label.CurrentTextColor());  // background flashing leaves the text
    label.FlashBackground(false);
    EXPECT_FALSE(label.IsTimerRunning());
    EXPECT_EQ(CStyledLabel::kFlashBackground, label.GetFlashMode());  // left as it is
    EXPECT_TRUE(label.GetFlashState());

    // The real timer ticks too.
    label.FlashText(true, 20);
    // A 20 interval with pumping lets a timer started by SetTimer deliver a real WM_TIMER that
    // flips the state.
    EXPECT_TRUE(PumpUntil([&] { return label.GetFlashState(); }));
    label.FlashText(false);
}

TEST_F(StyledLabelTest, AClickNotifiesTheParentOrOpensTheLink) {
    CRecorder recorder;
    // With the address set to the recorder, opening the link starts the recorder; the second
    // argument of true makes the click notify the parent instead.
    label.SetLink(true, true).SetLinkURL(recorder.Exe());
    ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // The click produced exactly one WM_NOTIFY carrying the control id 401 and the label's click
    // code.
    ASSERT_EQ(1u, parent->notices.size());
    EXPECT_EQ(static_cast<UINT>(WM_NOTIFY), parent->notices[0].message);
    EXPECT_EQ(401u, parent->notices[0].id);
    EXPECT_EQ(CStyledLabel::kClickNotification, parent->notices[0].code);

    label.SetLink(true, false);
    ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_TRUE(recorder.WaitRecord());
    // The second click, with notification off, opened the link and added no notice.
    EXPECT_EQ(1u, parent->notices.size());
    // One run: the label that notified opened nothing itself (a run started
    // then would have written before this one).
    EXPECT_EQ("\n", recorder.Record());
}

TEST_F(StyledLabelTest, ALinkWithoutAddressOpensItsText) {
    CRecorder recorder;
    // No address is set, so the click opens the label's text, which is the recorder's path.
    label.SetText(recorder.Exe()).SetLink(true, false);
    ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_TRUE(recorder.WaitRecord());
}

// Points the open command of the "mailto" protocol at the recorder for the
// life of the object, then puts the former command back.
class CMailtoCommand {
public:
    // Opens or creates the command key, saves its default value if there is one, then writes the
    // new command.
    explicit CMailtoCommand(const std::wstring& command) {
        ::RegCreateKeyExW(HKEY_CLASSES_ROOT, L"mailto\\shell\\open\\command", 0, nullptr, 0,
                          KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, m_key.Receive(), nullptr);
        wchar_t old[512] = L"";
        // One wide character is held back so the buffer stays terminated even if the stored value
        // lacks a terminator.
        DWORD size = sizeof(old) - sizeof(wchar_t);
        m_had = ::RegQueryValueExW(m_key.Get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) ==
                ERROR_SUCCESS;
        m_old = old;
        Set(command);
    }
    // Puts back the saved value, or deletes the value written when there was none before.
    ~CMailtoCommand() {
        if (m_had)
            Set(m_old);
        else
            ::RegDeleteValueW(m_key.Get(), nullptr);
    }

private:
    // The byte count includes the terminating null: (size + 1) × 2 bytes.
    void Set(const std::wstring& value) {
        ::RegSetValueExW(m_key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    CScopedRegKey m_key;
    bool m_had = false;
    std::wstring m_old;
};

TEST_F(StyledLabelTest, AMailLinkOpensMailtoWithTheText) {
    CRecorder recorder;
    // Quotes the recorder path (it holds a blank) and "%1", so the mail address arrives as one
    // argument.
    CMailtoCommand mailto(L"\"" + recorder.Exe() + L"\" \"%1\"");
    label.SetText(L"support@tarvex.example").SetMailLink(true, false);
    ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ASSERT_TRUE(recorder.WaitRecord());
    // The recorder got the text with "mailto:" in front, so the label builds the mailto address
    // from its text.
    EXPECT_EQ("mailto:support@tarvex.example\n", recorder.Record());
}

// ---- hyperlink ----

TEST(LinkStaticCommand, QuotesTheAddressAfterTheBrowser) {
    struct Case {
        const wchar_t* command;
        const wchar_t* address;
        const wchar_t* line;
    } cases[] = {
        {L"\"C:\\Web\\browser.exe\" \"%1\"", L"http://x/a b&c", L"\"C:\\Web\\browser.exe\" \"http://x/a b&c\""},
        {L"C:\\Web\\browser.exe %1", L"http://x/", L"C:\\Web\\browser.exe \"http://x/\""},
        {L"C:\\Web\\browser.exe -nohome", L"http://x/", L"C:\\Web\\browser.exe -nohome \"http://x/\""},
        {L"\"C:\\Web\\browser.exe\" -url \"%1\" -new", L"x", L"\"C:\\Web\\browser.exe\" -url \"x\""},
        {L"C:\\Web\\browser.exe %1", L"http://x/\" & calc", L""},
    };
    // "%1", quoted or not, is replaced by the quoted address; with no "%1" the quoted address is
    // appended; text after "%1" is dropped (the -new case); and an address holding a double quote
    // yields an empty line.
    for (const Case& c : cases) EXPECT_EQ(std::wstring(c.line), CLinkStatic::BrowserCommandLine(c.command, c.address));
}

// Points the ".htm" class at a command for the life of the object (a fresh
// prefix has no ".htm" class; Wine reads classes from the machine's hive).
class CHtmClass {
public:
    // Maps .htm to a test class and, when the command is not empty, gives that class an open
    // command; an empty command leaves a class with no open verb.
    explicit CHtmClass(const std::wstring& command) {
        Set(L".htm", L"VelmoraTestPage");
        if (!command.empty()) Set(L"VelmoraTestPage\\shell\\open\\command", command);
    }
    // Deletes both trees whole, including any .htm class that existed before the test.
    ~CHtmClass() {
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L"VelmoraTestPage");
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L".htm");
    }

private:
    // Creates the key if it is missing and writes the default value with its terminator counted.
    static void Set(const wchar_t* key, const std::wstring& value) {
        CScopedRegKey handle;
        ::RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, handle.Receive(), nullptr);
        ::RegSetValueExW(handle.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
};

class LinkStaticTest : public testing::Test {
protected:
    void SetUp() override { parent = std::make_unique<controltest::CTestParent>(360, 400, 300, 120, L"links"); }
    HWND Add(const wchar_t* text, DWORD style = SS_LEFT, int x = 10) {
        // Every child made here gets id 501 and a 250×40 box at y 10.
        return parent->AddChild(L"STATIC", text, style, x, 10, 250, 40, 501);
    }
    // Sends the press and release directly at (2, 2), so the click needs no real mouse or focus.
    void Click(HWND window) {
        ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        ::SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    }
    std::unique_ptr<controltest::CTestParent> parent;
};

TEST_F(LinkStaticTest, TakesTextOrAddressAndSizesItselfToTheText) {
    HWND empty = Add(L"");
    CLinkStatic link;
    link.SetURL(L"http://update.tarvex.example/");
    // The address is set before subclassing, so the empty static takes the address as its text.
    ASSERT_TRUE(link.SubclassWindow(empty));
    wchar_t text[64];
    ::GetWindowTextW(empty, text, 64);
    EXPECT_STREQ(L"http://update.tarvex.example/", text);  // shows its address
    EXPECT_TRUE(::GetWindowLongPtrW(empty, GWL_STYLE) & SS_NOTIFY);
    SIZE extent;
    HDC dc = ::GetDC(empty);
    // Measures the text with the control's own font, so the extent matches what the control itself
    // sized to.
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(empty, WM_GETFONT, 0, 0)));
    ::GetTextExtentPoint32W(dc, text, lstrlenW(text), &extent);
    ::SelectObject(dc, old);
    ::ReleaseDC(empty, dc);
    RECT client;
    ::GetClientRect(empty, &client);
    // The client area equals the text extent: the control shrinks to fit its text.
    EXPECT_EQ(extent.cx, client.right);
    EXPECT_EQ(extent.cy, client.bottom);
    EXPECT_NE(nullptr, link.GetCursor());  // the help program's hand, or the system's
    ASSERT_NE(nullptr, link.GetToolTip());
    // The tooltip has exactly one tool registered.
    EXPECT_EQ(1, ::SendMessageW(link.GetToolTip(), TTM_GETTOOLCOUNT, 0, 0));
    EXPECT_TRUE(::SendMessageW(empty, WM_SETCURSOR, reinterpret_cast<WPARAM>(empty), HTCLIENT));

    HWND titled = parent->AddChild(L"STATIC", L"Velmora", SS_RIGHT, 10, 60, 250, 40, 502);
    CLinkStatic second;
    ASSERT_TRUE(second.SubclassWindow(titled));
    // A missing address makes the text the address.
    EXPECT_EQ(L"Velmora", second.GetURL());  // an empty address takes the text
    RECT outer;
    ::GetWindowRect(titled, &outer);
    ::MapWindowPoints(nullptr, parent->Get(), reinterpret_cast<POINT*>(&outer), 2);
    // The child was placed at x 10 with width 250, so an unchanged right edge is 260.
    EXPECT_EQ(260, outer.right);  // right-aligned: the right edge stays

    HWND centred = parent->AddChild(L"STATIC", L"Velmora", SS_CENTER | SS_CENTERIMAGE, 10, 60, 250, 40, 503);
    CLinkStatic third;
    ASSERT_TRUE(third.SubclassWindow(centred));
    ::GetWindowRect(centred, &outer);
    ::MapWindowPoints(nullptr, parent->Get(), reinterpret_cast<POINT*>(&outer), 2);
    // The centre of the original box is x 10 + 125 = 135 and y 60 + 20 = 80, kept to within one
    // pixel after shrinking.
    EXPECT_NEAR(135, (outer.left + outer.right) / 2, 1);  // the centre stays
    EXPECT_NEAR(80, (outer.top + outer.bottom) / 2, 1);
}

TEST_F(LinkStaticTest, HoverUnderlinesAndColoursUntilTheCursorLeaves) {
    HWND window = Add(L"http://update.tarvex.example/");
    CLinkStatic link;
    ASSERT_TRUE(link.SubclassWindow(window));
    auto underlined = [&] {
        LOGFONTW font = {};
        ::GetObjectW(reinterpret_cast<HGDIOBJ>(::SendMessageW(window, WM_GETFONT, 0, 0)), sizeof(font), &font);
        return font.lfUnderline != 0;
    };
    HDC dc = ::GetDC(window);
    // The colour is asked for by sending the reflected WM_CTLCOLORSTATIC (kReflectedMessageBase
    // plus the message), which the control answers by setting the text colour of the given DC.
    auto reflectedColour = [&] {
        ::SendMessageW(window, kReflectedMessageBase + WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                       reinterpret_cast<LPARAM>(window));
        return ::GetTextColor(dc);
    };
    EXPECT_EQ(CLinkStatic::kLinkColour, reflectedColour());
    EXPECT_FALSE(underlined());
    // The real cursor is moved over the control before the sent WM_MOUSEMOVE; moving it away later
    // clears hover only once messages are pumped.
    RECT box;
    ::GetWindowRect(window, &box);
    ::SetCursorPos(box.left + 2, box.top + 2);
    ::SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    EXPECT_TRUE(link.IsHovered());
    EXPECT_TRUE(underlined());
    EXPECT_EQ(CLinkStatic::kHoverColour, reflectedColour());
    ::SetCursorPos(box.right + 50, box.bottom + 50);
    EXPECT_TRUE(PumpUntil([&] { return !link.IsHovered(); }));
    EXPECT_FALSE(underlined());
    EXPECT_EQ(CLinkStatic::kLinkColour, reflectedColour());
    ::ReleaseDC(window, dc);

    ::RedrawWindow(parent->Get(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    controltest::CScreenshot shot;
    ASSERT_TRUE(shot.Take("hyperlink"));
    // More than 20 pixels in the link colour show the hovered look is gone after the full repaint.
    EXPECT_GT(shot.CountInClient(window, CLinkStatic::kLinkColour), 20);
}

TEST_F(LinkStaticTest, AClickOpensTheAddressWithTheShellAndMarksItVisited) {
    CRecorder recorder;
    HWND window = Add(L"");
    CLinkStatic link;
    link.SetURL(recorder.Exe());
    ASSERT_TRUE(link.SubclassWindow(window));
    Click(window);
    // The shell started the recorder from the address, after which the link reports itself visited
    // and takes the visited colour.
    EXPECT_TRUE(recorder.WaitRecord());
    EXPECT_TRUE(link.IsVisited());
    EXPECT_EQ(CLinkStatic::kVisitedColour, link.CurrentColour());
}

TEST_F(LinkStaticTest, WhereTheShellCannotOpenItTheBrowserGetsTheAddressAsOneArgument) {
    CRecorder recorder;
    CHtmClass htm(L"\"" + recorder.Exe() + L"\" \"%1\"");
    const std::wstring address = L"velmoranone://update host/a b&c=1";
    // The unknown scheme, blank, '&' and '=' leave the shell unable to open the address, so the
    // browser command from the .htm class is used; a result above 32 is the shell's success
    // convention.
    EXPECT_GT(reinterpret_cast<INT_PTR>(CLinkStatic::GotoURL(address, SW_SHOW)), 32);
    ASSERT_TRUE(recorder.WaitRecord());
    // The recorder wrote the whole address, blanks and '&' included, as one UTF-8 argument.
    EXPECT_EQ(testsupport::ToUtf8(address) + "\n", recorder.Record());
}

TEST_F(LinkStaticTest, WithNoWayToOpenTheAddressItShowsAnError) {
    // Without an open command there is no browser to fall back on, so opening the link fails.
    CHtmClass htm(L"");  // a class without an open command
    HWND window = Add(L"velmoranone://nowhere");
    CLinkStatic link;
    ASSERT_TRUE(link.SubclassWindow(window));
    const DWORD thread = ::GetCurrentThreadId();
    std::atomic<bool> sawError{false};
    // The message box is modal on the test thread, so Click blocks until it closes; this thread
    // polls up to 200 times at 50 ms, looking for a dialog-class window holding a child with the
    // expected text, then posts IDOK.
    std::thread closer([&] {
        // The message box belongs to the test's thread; close it once it shows "에러".
        for (int attempt = 0; attempt < 200 && !sawError; ++attempt) {
            ::EnumThreadWindows(thread, [](HWND box, LPARAM flag) -> BOOL {
                wchar_t cls[16] = L"";
                ::GetClassNameW(box, cls, 16);
                // "#32770" is the system dialog class that message boxes use.
                if (lstrcmpW(cls, L"#32770") != 0) return TRUE;
                bool found = false;
                ::EnumChildWindows(box, [](HWND child, LPARAM out) -> BOOL {
                    wchar_t text[16] = L"";
                    ::GetWindowTextW(child, text, 16);
                    if (lstrcmpW(text, L"에러") == 0) *reinterpret_cast<bool*>(out) = true;
                    return TRUE;
                }, reinterpret_cast<LPARAM>(&found));
                if (found) {
                    *reinterpret_cast<std::atomic<bool>*>(flag) = true;
                    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
                    // Returning FALSE stops the enumeration once the box has been answered.
                    return FALSE;
                }
                return TRUE;
            }, reinterpret_cast<LPARAM>(&sawError));
            ::Sleep(50);
        }
    });
    Click(window);  // returns once the box is closed
    closer.join();
    EXPECT_TRUE(sawError);
    // A failed open does not mark the link visited.
    EXPECT_FALSE(link.IsVisited());
}

// ---- folder picker ----

struct BrowserState {
    // The last child text seen that contained a backslash.
    std::wstring status;
    // Set once the button has been posted.
    bool found = false;
    bool drew = false;
};

// Finds the folder browser on the thread, reads its status text and presses
// the button once the status shows the expected folder (any path when none).
std::thread AnswerBrowser(DWORD thread, int button, BrowserState& state, const std::wstring& expected = L"",
                          const char* shotName = nullptr) {
    // The thread holds state by reference, so the caller must join it before state goes out of
    // scope. It waits up to 10 s for a visible dialog, then up to 5 s for the status to settle;
    // when that limit passes it presses the button anyway, so a wrong folder fails in the caller's
    // checks instead of hanging the test.
    return std::thread([thread, button, &state, expected, shotName] {
        // Waits for the dialog, then for its status text (a path), each with a limit.
        const ULONGLONG end = ::GetTickCount64() + 10000;
        ULONGLONG statusEnd = 0;
        while (!state.found && ::GetTickCount64() < end) {
            ::Sleep(20);
            struct Search {
                HWND dialog = nullptr;
            } search;
            ::EnumThreadWindows(thread, [](HWND window, LPARAM out) -> BOOL {
                wchar_t cls[16] = L"";
                ::GetClassNameW(window, cls, 16);
                if (lstrcmpW(cls, L"#32770") == 0 && ::IsWindowVisible(window)) {
                    reinterpret_cast<Search*>(out)->dialog = window;
                    return FALSE;
                }
                return TRUE;
            }, reinterpret_cast<LPARAM>(&search));
            if (!search.dialog) continue;
            // The 5 s status limit starts at the first sighting of the dialog, not at thread
            // start.
            if (!statusEnd) statusEnd = ::GetTickCount64() + 5000;
            state.status.clear();
            ::EnumChildWindows(search.dialog, [](HWND child, LPARAM out) -> BOOL {
                wchar_t text[MAX_PATH] = L"";
                ::GetWindowTextW(child, text, MAX_PATH);
                // The last child whose text has a backslash wins, taken as the shown path.
                if (wcschr(text, L'\\')) *reinterpret_cast<std::wstring*>(out) = text;
                return TRUE;
            }, reinterpret_cast<LPARAM>(&state.status));
            const bool settled =
                expected.empty() ? !state.status.empty() : lstrcmpiW(expected.c_str(), state.status.c_str()) == 0;
            if (!settled && ::GetTickCount64() < statusEnd) continue;
            state.found = true;
            // Counts black pixels only when a screenshot name is given; under half the client area
            // being black counts as drawn.
            if (shotName) {
                controltest::CScreenshot shot;
                RECT client;
                ::GetClientRect(search.dialog, &client);
                // The browser drew: most of it is not the empty black screen.
                state.drew = shot.Take(shotName) &&
                             shot.CountInClient(search.dialog, RGB(0, 0, 0)) < client.right * client.bottom / 2;
            }
            ::PostMessageW(search.dialog, WM_COMMAND, button, 0);
        }
    });
}

TEST(FolderPicker, OpensAtTheInitialFolderAndReturnsTheChoice) {
    CComInit com;
    testsupport::CTempDir dir(L"picker");
    const std::wstring folder = dir.File(L"Velmora");
    ::CreateDirectoryW(folder.c_str(), nullptr);
    // The result below is preset to "old" so the test sees Browse overwrite it.
    CFolderPicker picker(nullptr, folder, L"폴더를 선택하세요");
    BrowserState state;
    std::thread answer = AnswerBrowser(::GetCurrentThreadId(), IDOK, state, folder, "folder_picker");
    std::wstring result = L"old";
    const bool chosen = picker.Browse(result);
    answer.join();
    ASSERT_TRUE(state.found);
    EXPECT_TRUE(chosen);
    // Paths are compared ignoring case.
    EXPECT_EQ(0, lstrcmpiW(folder.c_str(), result.c_str())) << testsupport::ToUtf8(result);
    EXPECT_EQ(0, lstrcmpiW(folder.c_str(), state.status.c_str())) << testsupport::ToUtf8(state.status);
    EXPECT_TRUE(state.drew);
}

TEST(FolderPicker, CancelReturnsFalseAndAnEmptyResult) {
    CComInit com;
    CFolderPicker picker;
    BrowserState state;
    std::thread answer = AnswerBrowser(::GetCurrentThreadId(), IDCANCEL, state);
    std::wstring result = L"old";
    EXPECT_FALSE(picker.Browse(result));
    answer.join();
    EXPECT_TRUE(state.found);
    // Cancelling clears the result rather than leaving "old".
    EXPECT_TRUE(result.empty());
}

}  // namespace
